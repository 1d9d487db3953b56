// The real kernel behind the seam.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/realtime.h"
#include "backends/linux/kernel.h"

namespace platform::kernelio {

namespace {

class SystemKernel : public Kernel {
public:
    // The leading :: selects the libc function; without it the name would find this member and
    // call itself for ever. The same holds for the wrappers below.
    int open(const char *path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void *arg) override
    {
        return ::ioctl(fd, request, arg);
    }
    ssize_t read(int fd, void *buffer, size_t count) override { return ::read(fd, buffer, count); }
    ssize_t write(int fd, const void *buffer, size_t count) override
    {
        return ::write(fd, buffer, count);
    }
    ssize_t readlink(const char *path, char *buffer, size_t size) override
    {
        return ::readlink(path, buffer, size);
    }
    uint64_t clockNs() override { return realtime::nowNs(); }
    // The deadline is a point on clockNs()'s clock, not a duration, so callers add their wait to
    // clockNs() first.
    void waitUntilNs(uint64_t deadline) override { realtime::waitUntilNs(deadline); }
};

} // namespace

Kernel &kernel()
{
    // Built on the first call and shared by every later one.
    static SystemKernel k;
    return k;
}

} // namespace platform::kernelio
