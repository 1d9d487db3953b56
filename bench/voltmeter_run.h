// The voltmeter's own main() run in this process, on a board of the
// caller's (board::useBoard), until a hook at its delay() ends it.
#ifndef BENCH_VOLTMETER_RUN_H
#define BENCH_VOLTMETER_RUN_H

// Thrown by a hook in the program's delay() to end its endless loop.
struct StopRun {};

// Runs the voltmeter's main() with its standard output sent to /dev/null,
// until a hook throws StopRun.
void runVoltmeterQuietly();

#endif
