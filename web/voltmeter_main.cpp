// The voltmeter's own main(), unchanged, under a name the page's main()
// calls.
#define main voltmeter_main
#include "src/main.cpp"
