// Pictures of the board: the display as its character ROM shows it, the
// backlight, the expander's lines and the converter's pins.
#ifndef BOARD_RENDER_H
#define BOARD_RENDER_H

#include <cstdint>
#include <string>

#include "board/state.h"

namespace board {

constexpr int LCD_ROWS = 2;
constexpr int LCD_COLS = 16;

// The two rows as shown, each 16 characters, '?' for anything that is not
// printable ASCII.
std::string shownRows(const BoardState &state);
// A readable picture: the display in a frame, backlight, lines and pins.
std::string picture(const BoardState &state);
// key=value lines of the board's counters.
std::string statsText(const BoardState &state);

// Draws the display in a terminal below what the program printed, and
// redraws it in place as it changes.
class TerminalView {
public:
    // A dumb terminal (TERM dumb, empty or unset) gets plain lines: no
    // cursor moves, colours or box drawing.
    explicit TerminalView(int fd);
    // Draws when the shown cells or the backlight changed since last time.
    void update(const BoardState &state);

private:
    int fd_;
    bool plain_;
    bool drawn_ = false;
    uint8_t last_[LCD_ROWS][LCD_COLS] = {};
    bool lastBacklight_ = false;
};

} // namespace board

#endif
