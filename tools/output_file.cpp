#include "tools/output_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "board/state.h"

namespace tools {

namespace {

// Whether two names that need not exist yet would be one file: the same
// name in the same folder, however the folder is written.
bool samePlace(const std::string &a, const std::string &b)
{
    auto split = [](const std::string &path, std::string *dir, std::string *name) {
        size_t slash = path.rfind('/');
        *dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        *name = slash == std::string::npos ? path : path.substr(slash + 1);
    };
    std::string dirA, nameA, dirB, nameB;
    split(a, &dirA, &nameA);
    split(b, &dirB, &nameB);
    struct stat sa {}, sb {};
    return nameA == nameB && stat(dirA.c_str(), &sa) == 0 && stat(dirB.c_str(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Where an output file (the trace, the sweep's picture) may go, checked
// without touching it: a new file, or a regular file that holds no board
// state; never through a symbolic link, and never the state file itself.
} // namespace

bool outputTargetUsable(const std::string &option, const std::string &path,
                        const std::string &statePath, std::string *error)
{
    const std::string what = option == "--trace" ? "trace " + path : path;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        struct stat state {};
        if (S_ISLNK(st.st_mode)) {
            *error = option + " " + path + " is a symbolic link; name the file itself";
        } else if (!S_ISREG(st.st_mode)) {
            *error = option + " " + path + " is not a regular file (" +
                     (S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISDIR(st.st_mode) ? "a directory"
                                                                           : "a device") +
                     "); it is written to a regular file";
        } else if (!statePath.empty() && stat(statePath.c_str(), &state) == 0 &&
                   state.st_dev == st.st_dev && state.st_ino == st.st_ino) {
            *error = option + " and --state name the same file, " + path;
        } else if (board::StateFile::holdsState(path)) {
            *error = option + " " + path + " holds a board state; name another file";
        } else if (access(path.c_str(), W_OK) < 0) {
            *error = "cannot write " + what + ": " + strerror(errno);
        } else {
            return true;
        }
        return false;
    }
    if (errno != ENOENT) {
        *error = "cannot write " + what + ": " + strerror(errno);
        return false;
    }
    if (!statePath.empty() && samePlace(path, statePath)) {
        *error = option + " and --state name the same file, " + path;
        return false;
    }
    std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    if (access(dir.c_str(), W_OK) < 0) {
        *error = "cannot write " + what + ": " + strerror(errno);
        return false;
    }
    return true;
}

} // namespace tools
