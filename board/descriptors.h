// The board's own files never take descriptor 0, 1 or 2: in a program
// started with a standard stream closed, the next open() would get it, and
// the program's output would land in the board's state or trace.
#ifndef BOARD_DESCRIPTORS_H
#define BOARD_DESCRIPTORS_H

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace board {

// fd itself, or a close-on-exec copy of it at 3 or above (fd is closed).
inline int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO) {
        return fd;
    }
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    int error = errno;
    close(fd);
    errno = error;
    return moved;
}

} // namespace board

#endif
