// The options of `voltmeter-board run`, declared once: CLI11 parses them and
// writes their help from the same tables. The faults' own K[:AMOUNT]
// grammar is ours.
#ifndef TOOLS_RUN_OPTIONS_H
#define TOOLS_RUN_OPTIONS_H

#include <string>
#include <vector>

#include "board/config.h"

namespace CLI {
class App;
}

namespace tools {

// Declares the run options on app; each one parsed fills *config. A value
// out of range throws CLI::ValidationError with the message to show.
void addRunOptions(CLI::App &app, board::Config *config);

// Parses run options (without the program). On error returns false and says
// why in *error, in the words the tool prints.
bool parseRunOptions(const std::vector<std::string> &args, board::Config *config,
                     std::string *error);

// Text broken into lines of at most width columns, for the help.
std::string wrap(const std::string &text, size_t width = 48);

// The tool's help layout: flag defaults ("--sweep{10}") are not shown in
// the option's name, descriptions are wrapped.
void useHelpLayout(CLI::App &app);

// CLI11's words for a parse error, in the tool's own.
std::string describeParseError(const std::string &what, const std::vector<std::string> &args);

} // namespace tools

#endif
