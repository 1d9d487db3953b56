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

struct GpioState {
    uint8_t mode[GPIO_PINS];  // INPUT 0, OUTPUT 1
    uint8_t level[GPIO_PINS]; // output latch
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

// A state file mapped for a run: created (powered on) when missing, locked
// against a second run at the same time.
class StateFile {
public:
    StateFile() = default;
    ~StateFile();
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    bool open(const std::string &path, std::string *error);
    BoardState *state() const { return state_; }

    // A copy of a state file's content, for reading it.
    static bool load(const std::string &path, BoardState *out, std::string *error);

private:
    int fd_ = -1;
    BoardState *state_ = nullptr;
};

} // namespace board

#endif
