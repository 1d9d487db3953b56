// The faults that voltmeter-board run --fault names: one table for the
// command line, its help and the configuration they set.
#ifndef TOOLS_FAULT_OPTIONS_H
#define TOOLS_FAULT_OPTIONS_H

#include <string>

#include "board/config.h"

namespace tools {

// Every fault's form, as the messages list them.
std::string faultList();
// The help text of --fault: each fault with what it does.
std::string faultHelp();
// Each fault's form, what it does and an example that a menu can offer
// ("" for none), one call each, in the help's order.
void eachFault(void (*take)(const char *form, const char *help, const char *example));
// Sets the fault that text names (NAME or NAME=VALUE); throws
// CLI::ValidationError with a message for anything else.
void addFault(const std::string &text, board::Config *c);

} // namespace tools

#endif
