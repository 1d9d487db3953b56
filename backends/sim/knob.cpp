#include "backends/sim/knob.h"

#include <poll.h>
#include <unistd.h>

#include "board/board.h"

namespace board {

namespace {

constexpr double STEP_VOLTS = 5.0 / 256; // one converter step
constexpr double SHIFT_VOLTS = 0.5;

} // namespace

// Up and Down are ESC [ A and ESC [ B; with Shift, ESC [ 1 ; 2 A and B.
double Knob::change(const std::string &keys, std::string *rest)
{
    double volts = 0;
    size_t i = 0;
    while (i < keys.size()) {
        if (keys[i] != '\x1b') {
            i++;
            continue;
        }
        size_t end = keys.find_first_of("ABCD~", i + 1);
        if (end == std::string::npos) {
            *rest = keys.substr(i); // the rest of it comes with the next read
            return volts;
        }
        std::string sequence = keys.substr(i, end - i + 1);
        if (sequence == "\x1b[A" || sequence == "\x1bOA") {
            volts += STEP_VOLTS;
        } else if (sequence == "\x1b[B" || sequence == "\x1bOB") {
            volts -= STEP_VOLTS;
        } else if (sequence == "\x1b[1;2A") {
            volts += SHIFT_VOLTS;
        } else if (sequence == "\x1b[1;2B") {
            volts -= SHIFT_VOLTS;
        }
        i = end + 1;
    }
    rest->clear();
    return volts;
}

void Knob::turn(Board &board)
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    std::string keys = pending_;
    char buffer[64];
    while (poll(&in, 1, 0) == 1 && (in.revents & POLLIN) != 0) {
        ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        keys.append(buffer, static_cast<size_t>(n));
    }
    double volts = change(keys, &pending_);
    if (volts != 0) {
        board.turnInput(volts);
    }
}

} // namespace board
