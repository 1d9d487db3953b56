// Where the board tool writes a file (the trace, the sweep's picture),
// checked before anything is written: a new file, or a regular file that
// holds no board state; never through a symbolic link, never the state file.
#ifndef TOOLS_OUTPUT_FILE_H
#define TOOLS_OUTPUT_FILE_H

#include <string>

namespace tools {

// option names the file in messages ("--trace", "--svg"); statePath, when
// not empty, is the run's state file, which the output must not be.
bool outputTargetUsable(const std::string &option, const std::string &path,
                        const std::string &statePath, std::string *error);

} // namespace tools

#endif
