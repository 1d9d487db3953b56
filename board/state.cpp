#include "board/state.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace board {

namespace {

constexpr char MAGIC[8] = {'V', 'M', 'B', 'O', 'A', 'R', 'D', '\n'};
constexpr uint32_t VERSION = 3;

bool valid(const BoardState &state)
{
    return memcmp(state.magic, MAGIC, sizeof MAGIC) == 0 && state.version == VERSION &&
           state.size == sizeof(BoardState);
}

std::string notAState(const std::string &path)
{
    return path + " is not a board state file of this version; remove it to start with a board "
                  "just powered on";
}

} // namespace

void powerOn(BoardState *state)
{
    *state = BoardState{};
    memcpy(state->magic, MAGIC, sizeof MAGIC);
    state->version = VERSION;
    state->size = sizeof(BoardState);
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

bool StateFile::open(const std::string &path, std::string *error)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        *error = "cannot open board state " + path + ": " + strerror(errno);
        return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) < 0) {
        *error = "board state " + path + " is in use by another program on the board";
        return false;
    }
    struct stat st {};
    fstat(fd_, &st);
    bool fresh = st.st_size == 0;
    if (fresh && ftruncate(fd_, sizeof(BoardState)) < 0) {
        *error = "cannot write board state " + path + ": " + strerror(errno);
        return false;
    }
    if (!fresh && st.st_size != static_cast<off_t>(sizeof(BoardState))) {
        *error = notAState(path);
        return false;
    }
    void *map = mmap(nullptr, sizeof(BoardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED) {
        *error = "cannot map board state " + path + ": " + strerror(errno);
        return false;
    }
    state_ = static_cast<BoardState *>(map);
    if (fresh) {
        powerOn(state_);
    } else if (!valid(*state_)) {
        *error = notAState(path);
        return false;
    }
    return true;
}

bool StateFile::load(const std::string &path, BoardState *out, std::string *error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open board state " + path + ": " + strerror(errno);
        return false;
    }
    ssize_t got = read(fd, out, sizeof *out);
    close(fd);
    if (got != static_cast<ssize_t>(sizeof *out) || !valid(*out)) {
        *error = notAState(path);
        return false;
    }
    return true;
}

} // namespace board
