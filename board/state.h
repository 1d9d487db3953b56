// Everything the board holds, as one plain block that can live in a file
// mapped into memory: a program ended by a signal leaves it as it stood, as
// real hardware stays as a killed program left it.
#ifndef BOARD_STATE_H
#define BOARD_STATE_H

#include <cstdint>
#include <string>

#include "board/chips/adc0832.h"
#include "board/chips/hd44780.h"
#include "board/chips/pcf8574.h"
#include "board/stats.h"

namespace board {

constexpr int GPIO_PINS = 32; // wiringPi numbers of the 40-pin header

// A pin's pull resistor, numbered as pullUpDnControl() takes it.
enum PinBias : uint8_t { BIAS_NONE = 0, BIAS_PULL_DOWN = 1, BIAS_PULL_UP = 2 };

struct GpioState {
    uint8_t mode[GPIO_PINS];  // INPUT 0, OUTPUT 1
    uint8_t level[GPIO_PINS]; // output latch
    uint8_t bias[GPIO_PINS];  // PinBias; at power-on a pull-down, as GPIO 22 to 24 have
};

struct BoardState {
    char magic[8];
    uint32_t version;
    uint32_t size;
    uint64_t nowNs;
    GpioState gpio;
    Adc0832State adc;
    Pcf8574State expander;
    Hd44780State lcd;
    Stats stats;
};

// A board just powered on at device time 0.
void powerOn(BoardState *state);

// Why a state file was not opened. InUse is another run holding it; Unusable
// a file that is not (or no longer) a board state; Unwritable a state that
// cannot be kept (no space, an error of the file system).
enum class StateFailure { None, InUse, Unusable, Unwritable };

// A state file mapped for a run: created (powered on) when missing, locked
// against a second run at the same time.
class StateFile {
public:
    StateFile() = default;
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    // A missing file is created, its room allocated on the disk (so that a
    // full file system is said now, not met later as a fault on the
    // mapping), and holds a board just powered on. A symbolic link, anything
    // but a regular file, and a file whose contents are not a board state
    // are refused with the reason.
    bool open(const std::string &path, std::string *error);
    BoardState *state() const { return state_; }
    StateFailure failure() const { return failure_; }

    // A copy of a state file's content, for reading it: an empty file is a
    // board just powered on, as a run would take it.
    static bool load(const std::string &path, BoardState *out, std::string *error);
    // Whether the file at path begins as a board state does.
    static bool holdsState(const std::string &path);

private:
    bool fail(StateFailure failure, const std::string &message, std::string *error);

    int fd_ = -1;
    BoardState *state_ = nullptr;
    StateFailure failure_ = StateFailure::None;
};

// The statuses the board tool and a program on the board end with for the
// board's own troubles (a program's own statuses pass through unchanged).
constexpr int STATUS_BAD_USE = 2;
constexpr int STATUS_STATE_IN_USE = 3;
constexpr int STATUS_BOARD_FAILED = 4; // the state or the trace could not be kept
constexpr int STATUS_OUTPUT_LOST = 5;  // what a command prints could not be written

// Why a state's contents cannot be a board's, or an empty string.
std::string implausible(const BoardState &state);

} // namespace board

#endif
