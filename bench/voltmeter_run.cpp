/*
 * Points descriptor 1 at /dev/null while the voltmeter runs in-process, then restores it.
 */
#include "bench/voltmeter_run.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// The voltmeter's main(), built under another name (voltmeter_main.cpp).
int voltmeter_main();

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
    // The run's leftover buffered text must drain before descriptor 1 is restored.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
}
