#include "harness.h"

#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The voltmeter's main(), built under another name (voltmeter_main.cpp).
int voltmeter_main();

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

static unsigned long allocations;

extern "C" void *malloc(size_t n)
{
    allocations++;
    return __libc_malloc(n);
}

extern "C" void *calloc(size_t n, size_t size)
{
    allocations++;
    return __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t n)
{
    allocations++;
    return __libc_realloc(p, n);
}

unsigned long heapAllocations()
{
    return allocations;
}

void runVoltmeterQuietly()
{
    fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 1);
    try {
        voltmeter_main();
    } catch (const StopRun &) {
    }
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
}
