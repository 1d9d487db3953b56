/*
 * Opens an input file only after its type is known to be regular, and turns each failure into a
 * message.
 */
#include "tools/input_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace tools {

bool openRegularInput(const std::string &option, const std::string &path, std::ifstream *in,
                      std::string *error)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (stat(path.c_str(), &st) != 0) {
        *error = "cannot read " + path + ": " + strerror(errno);
        return false;
    }
    // This comes before the open, because opening a FIFO for reading waits for a writer.
    if (!S_ISREG(st.st_mode)) {
        *error = option + " " + path + " is not a regular file (" +
                 (S_ISFIFO(st.st_mode)  ? "a FIFO"
                  : S_ISDIR(st.st_mode) ? "a directory"
                                        : "a device") +
                 "); name the file itself";
        return false;
    }
    in->open(path);
    if (!*in) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

} // namespace tools
