#include "board/state.h"

#include "board/descriptors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board {

namespace {

constexpr char MAGIC[8] = {'V', 'M', 'B', 'O', 'A', 'R', 'D', '\n'};
constexpr uint32_t VERSION = 4;
// No counter of a real run comes near this (2^53: 28 years of cycles at a
// million a second); random bytes land above it almost surely.
constexpr uint64_t COUNTER_LIMIT = 1ull << 53;

bool header(const BoardState &state)
{
    return memcmp(state.magic, MAGIC, sizeof MAGIC) == 0 && state.version == VERSION &&
           state.size == sizeof(BoardState);
}

std::string notAState(const std::string &path)
{
    return path + " is not a board state file of this version; name another file, or remove "
                  "this one if it is an old board state";
}

bool flag(uint8_t value)
{
    return value <= 1;
}

// The file whose mapping a fault (SIGBUS) met: it was cut short under the
// run, or its file system could not give it a page.
char faultedPath[512];

void mappingFault(int)
{
    const char head[] = "simulated board: board state ";
    const char tail[] = " was cut short or its file system is full; the board cannot go on\n";
    ssize_t ignored = write(STDERR_FILENO, head, sizeof head - 1);
    ignored = write(STDERR_FILENO, faultedPath, strlen(faultedPath));
    ignored = write(STDERR_FILENO, tail, sizeof tail - 1);
    (void)ignored;
    _exit(STATUS_BOARD_FAILED);
}

std::string kindOf(mode_t mode)
{
    return S_ISDIR(mode)    ? "a directory"
           : S_ISFIFO(mode) ? "a FIFO"
           : S_ISCHR(mode)  ? "a character device"
           : S_ISBLK(mode)  ? "a block device"
           : S_ISSOCK(mode) ? "a socket"
                            : "not a regular file";
}

} // namespace

std::string implausible(const BoardState &s)
{
    for (int pin = 0; pin < GPIO_PINS; pin++) {
        if (!flag(s.gpio.mode[pin]) || !flag(s.gpio.level[pin]) || s.gpio.bias[pin] > BIAS_PULL_UP) {
            return "a pin's mode, level or bias";
        }
    }
    const Adc0832State &a = s.adc;
    if (!flag(a.cs) || !flag(a.clk) || !flag(a.di) || a.phase > Adc0832::Output || !flag(a.sgl) ||
        !flag(a.odd) || !flag(a.outDriven) || !flag(a.outLevel) || !flag(a.outPrevLevel) ||
        !flag(a.latched) || !flag(a.lsbPhase)) {
        return "the converter's state";
    }
    const Hd44780State &l = s.lcd;
    if (l.counter > 0x7F || !flag(l.inCgram) || !flag(l.eightBit) || !flag(l.twoLines) ||
        !flag(l.displayOn) || !flag(l.cursorOn) || !flag(l.blinkOn) || !flag(l.increment) ||
        !flag(l.shiftOnEntry) || l.shift >= 40 || !flag(l.lowNibbleDue) || l.highNibble > 0x0F ||
        !flag(l.rs) || !flag(l.rw) || !flag(l.e) || l.data > 0x0F || l.dataBefore > 0x0F ||
        !flag(l.cycleRs) || !flag(l.cycleRw)) {
        return "the display controller's state";
    }
    const uint64_t *counters = reinterpret_cast<const uint64_t *>(&s.stats);
    for (size_t i = 0; i < sizeof s.stats / sizeof(uint64_t); i++) {
        if (counters[i] > COUNTER_LIMIT) {
            return "the board's counters";
        }
    }
    for (uint64_t t : {s.nowNs, l.busyUntilNs, a.riseNs, a.fallNs}) {
        if (t > COUNTER_LIMIT * 64) {
            return "the device time";
        }
    }
    return "";
}

void powerOn(BoardState *state)
{
    *state = BoardState{};
    memcpy(state->magic, MAGIC, sizeof MAGIC);
    state->version = VERSION;
    state->size = sizeof(BoardState);
    memset(state->gpio.bias, BIAS_PULL_DOWN, sizeof state->gpio.bias);
    Hd44780::powerOn(state->lcd, 0);
}

StateFile::~StateFile()
{
    if (state_ != nullptr) {
        munmap(state_, sizeof(BoardState));
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool StateFile::fail(StateFailure failure, const std::string &message, std::string *error)
{
    failure_ = failure;
    *error = message;
    return false;
}

namespace {

// A board just powered on, written whole at the start of fd: one write of
// less than a page, which a signal cannot cut in two (the file is empty
// before it and whole after it). Its room is then allocated on the disk, so
// that a full file system is said now, not met later as a fault on the
// mapping. 0 or an errno.
int writePoweredOn(int fd)
{
    static_assert(sizeof(BoardState) <= 4096, "a board state is written in one page");
    BoardState fresh;
    powerOn(&fresh);
    ssize_t wrote = pwrite(fd, &fresh, sizeof fresh, 0);
    if (wrote != static_cast<ssize_t>(sizeof fresh)) {
        return wrote < 0 ? errno : ENOSPC;
    }
    return posix_fallocate(fd, 0, sizeof fresh);
}

std::string folderOf(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A new state file at path, made whole before it gets its name: an unnamed
// file in the same folder, written, then linked there (never over a file
// that appeared meanwhile: EEXIST). A kill at any moment leaves no file or a
// whole one. -1 with errno EOPNOTSUPP where the file system or /proc cannot
// do this.
int createWhole(const std::string &path, int *failed)
{
    *failed = 0;
    int fd = aboveStandardStreams(::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644));
    if (fd < 0) {
        errno = (errno == EISDIR || errno == EINVAL) ? EOPNOTSUPP : errno;
        return -1;
    }
    *failed = writePoweredOn(fd);
    if (*failed != 0) {
        close(fd);
        return -1;
    }
    char self[64];
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) < 0) {
        int why = errno;
        close(fd);
        errno = why == EEXIST ? EEXIST : EOPNOTSUPP;
        return -1;
    }
    return fd;
}

} // namespace

bool StateFile::open(const std::string &path, std::string *error)
{
    int failed = 0;
    bool created = false;
    fd_ = aboveStandardStreams(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd_ < 0 && errno == ENOENT) {
        fd_ = createWhole(path, &failed);
        if (fd_ < 0 && failed != 0) {
            return fail(StateFailure::Unwritable,
                        "cannot make board state " + path + ": " + strerror(failed), error);
        }
        if (fd_ < 0 && errno == EOPNOTSUPP) {
            // Made empty, then written in one go: an empty file is a board
            // just powered on too.
            fd_ = aboveStandardStreams(
                ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        }
        created = fd_ >= 0;
        if (fd_ < 0 && errno == EEXIST) {
            // Another run made it meanwhile.
            fd_ = aboveStandardStreams(
                ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        }
    }
    if (fd_ < 0) {
        if (errno == ELOOP) {
            return fail(StateFailure::Unusable,
                        "board state " + path + " is a symbolic link; name the file itself",
                        error);
        }
        return fail(StateFailure::Unusable,
                    "cannot open board state " + path + ": " + strerror(errno), error);
    }
    struct stat st {};
    if (fstat(fd_, &st) < 0 || !S_ISREG(st.st_mode)) {
        return fail(StateFailure::Unusable,
                    "board state " + path + " is " + kindOf(st.st_mode) +
                        "; a board state is a regular file",
                    error);
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) < 0) {
        return fail(StateFailure::InUse,
                    "board state " + path + " is in use by another program on the board", error);
    }
    if (st.st_size == 0) {
        failed = writePoweredOn(fd_);
        if (failed != 0) {
            if (created) {
                unlink(path.c_str());
            } else if (ftruncate(fd_, 0) < 0) {
                // Left as it was found: empty, or as far as the file system got.
            }
            return fail(StateFailure::Unwritable,
                        "cannot make board state " + path + ": " + strerror(failed), error);
        }
    } else if (st.st_size != static_cast<off_t>(sizeof(BoardState))) {
        return fail(StateFailure::Unusable, notAState(path), error);
    }
    void *map = mmap(nullptr, sizeof(BoardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        return fail(StateFailure::Unwritable,
                    "cannot map board state " + path + ": " + strerror(errno), error);
    }
    state_ = static_cast<BoardState *>(map);
    if (!header(*state_)) {
        return fail(StateFailure::Unusable, notAState(path), error);
    } else if (std::string why = implausible(*state_); !why.empty()) {
        return fail(StateFailure::Unusable,
                    "board state " + path + " is corrupt (" + why +
                        " cannot be a board's); remove it to start with a board just powered on",
                    error);
    }
    // From here a fault on the mapping is the file cut short under the run.
    snprintf(faultedPath, sizeof faultedPath, "%s", path.c_str());
    struct sigaction onFault {};
    onFault.sa_handler = mappingFault;
    sigaction(SIGBUS, &onFault, nullptr);
    return true;
}

bool StateFile::holdsState(const std::string &path)
{
    int fd = aboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (fd < 0) {
        return false;
    }
    char magic[sizeof MAGIC] = {};
    bool holds = read(fd, magic, sizeof magic) == static_cast<ssize_t>(sizeof magic) &&
                 memcmp(magic, MAGIC, sizeof MAGIC) == 0;
    close(fd);
    return holds;
}

bool StateFile::load(const std::string &path, BoardState *out, std::string *error)
{
    // Not blocking on a FIFO; what it is, is told by fstat.
    int fd = aboveStandardStreams(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd < 0) {
        *error = "cannot open board state " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = "board state " + path + " is " + kindOf(st.st_mode) +
                 "; a board state is a regular file";
        return false;
    }
    if (st.st_size == 0) {
        close(fd);
        powerOn(out);
        return true;
    }
    ssize_t got = read(fd, out, sizeof *out);
    close(fd);
    if (got != static_cast<ssize_t>(sizeof *out) || st.st_size != static_cast<off_t>(sizeof *out) ||
        !header(*out)) {
        *error = notAState(path);
        return false;
    }
    if (std::string why = implausible(*out); !why.empty()) {
        *error = "board state " + path + " is corrupt (" + why + " cannot be a board's)";
        return false;
    }
    return true;
}

} // namespace board
