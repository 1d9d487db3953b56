// Heap allocations counted by standing in for malloc, calloc and realloc
// (operator new allocates through malloc): for the benchmarks and the soak.
// Never link this into a sanitizer build.
#ifndef BENCH_HARNESS_H
#define BENCH_HARNESS_H

unsigned long heapAllocations();

#include "bench/voltmeter_run.h"

#endif
