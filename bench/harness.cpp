#include "harness.h"

#include <cstddef>

static unsigned long allocations;

#ifdef VOLTMETER_WRAP_MALLOC
// A static link takes malloc from the C library's archive together with its
// internals, so the calls are counted through the linker's --wrap instead
// (which in a static link sees the C++ library's calls too).
extern "C" void *__real_malloc(size_t);
extern "C" void *__real_calloc(size_t, size_t);
extern "C" void *__real_realloc(void *, size_t);

extern "C" void *__wrap_malloc(size_t n)
{
    allocations++;
    return __real_malloc(n);
}

extern "C" void *__wrap_calloc(size_t n, size_t size)
{
    allocations++;
    return __real_calloc(n, size);
}

extern "C" void *__wrap_realloc(void *p, size_t n)
{
    allocations++;
    return __real_realloc(p, n);
}
#else
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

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
#endif

unsigned long heapAllocations()
{
    return allocations;
}
