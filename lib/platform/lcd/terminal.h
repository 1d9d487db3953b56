// The copy of what each visible cell of the controller holds, and the write
// position of the display calls: the terminal side of the driver. It decides
// which cells a write changes; it sends nothing itself.
#ifndef PLATFORM_LCD_TERMINAL_H
#define PLATFORM_LCD_TERMINAL_H

#include <cstdint>

namespace platform {

class Terminal {
public:
    static constexpr int MAX_ROWS = 4;
    static constexpr int MAX_COLS = 20;

    Terminal(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    uint8_t cell(int col, int row) const { return cells_[row][col]; }

    // Every cell blank (as the controller's clear leaves it), position home.
    void clear();
    void home();
    // False, and the position unchanged, for a cell off the display.
    bool moveTo(int col, int row);
    // Whether ch at the write position changes the cell.
    bool differs(uint8_t ch) const { return cells_[cy_][cx_] != ch; }
    // Puts ch at the write position and advances it; true, with the cell in
    // *col and *row, when the cell changed and must be sent.
    bool put(uint8_t ch, int *col, int *row);

private:
    int rows_;
    int cols_;
    uint8_t cells_[MAX_ROWS][MAX_COLS];
    int cx_ = 0;
    int cy_ = 0;
};

} // namespace platform

#endif
