#include "backends/sim/knob.h"

#include <poll.h>
#include <unistd.h>

#include "board/board.h"

namespace board {

namespace {

constexpr double STEP_VOLTS = 5.0 / 256; // one converter step
constexpr double SHIFT_VOLTS = 0.5;

} // namespace

// Up and Down are ESC [ A and ESC [ B (ESC O A and ESC O B in the
// terminal's application mode); with Shift, ESC [ 1 ; 2 A and B. Sequences
// are read by their grammar: a control sequence is ESC [, parameter bytes
// (0x30 to 0x3F), intermediate bytes (0x20 to 0x2F) and one final byte
// (0x40 to 0x7E); ESC O takes one byte more. An ESC that starts neither is
// a key of its own (Esc), and takes nothing that follows with it.
double Knob::change(const std::string &keys, std::string *rest)
{
    double volts = 0;
    size_t i = 0;
    rest->clear();
    while (i < keys.size()) {
        if (keys[i] != '\x1b') {
            i++;
            continue;
        }
        if (i + 1 == keys.size()) {
            *rest = keys.substr(i); // the rest of it comes with the next read
            break;
        }
        char kind = keys[i + 1];
        if (kind == 'O') {
            if (i + 2 == keys.size()) {
                *rest = keys.substr(i);
                break;
            }
            volts += keys[i + 2] == 'A' ? STEP_VOLTS : keys[i + 2] == 'B' ? -STEP_VOLTS : 0;
            i += 3;
            continue;
        }
        if (kind != '[') {
            i++; // Esc on its own
            continue;
        }
        size_t j = i + 2;
        while (j < keys.size() && keys[j] >= 0x30 && keys[j] <= 0x3F) {
            j++;
        }
        while (j < keys.size() && keys[j] >= 0x20 && keys[j] <= 0x2F) {
            j++;
        }
        if (j == keys.size()) {
            // Not complete yet; a "sequence" longer than any key sends is
            // dropped rather than kept for ever.
            if (keys.size() - i <= MAX_SEQUENCE) {
                *rest = keys.substr(i);
            }
            break;
        }
        if (keys[j] < 0x40 || keys[j] > 0x7E) {
            i = j; // broken off: what broke it is read on its own
            continue;
        }
        std::string parameters = keys.substr(i + 2, j - i - 2);
        double step = parameters.empty() || parameters == "1" ? STEP_VOLTS
                      : parameters == "1;2"                  ? SHIFT_VOLTS
                                                             : 0;
        volts += keys[j] == 'A' ? step : keys[j] == 'B' ? -step : 0;
        i = j + 1;
    }
    return volts;
}

// At most MAX_READ bytes a look, so that a flood of input cannot hold the
// program up: what is left waits in the terminal for the next look.
void Knob::turn(Board &board, int fd)
{
    // A job in the background that read the terminal would be stopped
    // (SIGTTIN): the keys are the foreground's.
    if (isatty(fd) && tcgetpgrp(fd) != getpgrp()) {
        return;
    }
    pollfd in{fd, POLLIN, 0};
    std::string keys = pending_;
    char buffer[64];
    size_t taken = 0;
    while (taken < MAX_READ && poll(&in, 1, 0) == 1 && (in.revents & POLLIN) != 0) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        keys.append(buffer, static_cast<size_t>(n));
        taken += static_cast<size_t>(n);
    }
    double volts = change(keys, &pending_);
    if (volts != 0) {
        board.turnInput(volts);
    }
}

} // namespace board
