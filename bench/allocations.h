// Counts every heap allocation of the process, by standing in for malloc,
// calloc and realloc (operator new allocates through malloc). Link
// allocations.cpp into a benchmark to use it; never into a sanitizer build.
#ifndef BENCH_ALLOCATIONS_H
#define BENCH_ALLOCATIONS_H

unsigned long heapAllocations();

// The voltmeter's main(), built under another name (voltmeter_main.cpp).
int voltmeter_main();

#endif
