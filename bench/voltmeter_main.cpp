// The voltmeter's own main(), unchanged, under a name that a benchmark can
// call in its own process.
#define main voltmeter_main
#include "src/main.cpp"
