// What the benchmarks and the soak share: they run the voltmeter's own main()
// in their process, on a board of their own, and count heap allocations by
// standing in for malloc, calloc and realloc (operator new allocates through
// malloc). Never link this into a sanitizer build.
#ifndef BENCH_HARNESS_H
#define BENCH_HARNESS_H

unsigned long heapAllocations();

// Thrown by a hook in the program's delay() to end its endless loop.
struct StopRun {};

// Runs the voltmeter's main() with its standard output sent to /dev/null,
// until a hook throws StopRun.
void runVoltmeterQuietly();

#endif
