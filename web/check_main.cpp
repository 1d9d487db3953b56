// voltmeter-check's own main(), under a name the page's main() calls.
#define main check_main
#include "check/main.cpp"
