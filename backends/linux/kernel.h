// The one seam between the Linux back end and the kernel: the system calls it
// makes, and the monotonic clock it keeps time by. Each call returns what the
// libc call returns (-1 with errno on failure).
#ifndef LINUX_BACKEND_KERNEL_H
#define LINUX_BACKEND_KERNEL_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace platform::kernelio {

class Kernel {
public:
    virtual ~Kernel() = default;
    virtual int open(const char *path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void *arg) = 0;
    virtual ssize_t read(int fd, void *buffer, size_t count) = 0;
    virtual ssize_t write(int fd, const void *buffer, size_t count) = 0;
    virtual ssize_t readlink(const char *path, char *buffer, size_t size) = 0;
    // CLOCK_MONOTONIC in nanoseconds, and a wait until it reaches deadline
    // (short waits spin: a sleep of a few microseconds takes 50 us or more).
    virtual uint64_t clockNs() = 0;
    virtual void waitUntilNs(uint64_t deadline) = 0;
};

// The kernel this build talks to: the real one, or a test's.
Kernel &kernel();

} // namespace platform::kernelio

#endif
