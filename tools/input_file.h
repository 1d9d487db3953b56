// The files the board tool reads (a trace, the kernel's tracefs text): a
// regular file, or a clear refusal. A device or a FIFO could be read for
// ever or block, and a directory cannot be read at all.
#ifndef TOOLS_INPUT_FILE_H
#define TOOLS_INPUT_FILE_H

#include <fstream>
#include <string>

namespace tools {

// Opens path for reading into *in; false, with *error naming option and
// path, when it is not a regular file or cannot be read.
bool openRegularInput(const std::string &option, const std::string &path, std::ifstream *in,
                      std::string *error);

} // namespace tools

#endif
