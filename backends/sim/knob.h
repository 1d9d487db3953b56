// The input as a knob on a real board: the arrow keys on the terminal turn
// the input on CH0 up and down, one converter step a press, 0.5 V with
// Shift. Only when standard input is a terminal; voltmeter-board puts it in
// a mode that hands over single keys and restores it afterwards.
#ifndef SIM_BACKEND_KNOB_H
#define SIM_BACKEND_KNOB_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace board {

class Board;

class Knob {
public:
    // Reads the keys pressed since the last look on fd (never waits; at most
    // MAX_READ bytes) and turns the board's input to match.
    void turn(Board &board, int fd = 0);

    static constexpr size_t MAX_READ = 256;
    // The longest escape sequence kept waiting for its end.
    static constexpr size_t MAX_SEQUENCE = 32;

    // The change in volts that a run of key bytes asks for; *rest keeps an
    // escape sequence that is not complete yet.
    static double change(const std::string &keys, std::string *rest);

private:
    std::string pending_;
};

} // namespace board

#endif
