#include "platform/lcd/terminal.h"

#include <cstring>

namespace platform {

Terminal::Terminal(int rows, int cols) : rows_(rows), cols_(cols)
{
    clear();
}

void Terminal::clear()
{
    memset(cells_, ' ', sizeof cells_);
    home();
}

void Terminal::home()
{
    cx_ = 0;
    cy_ = 0;
}

bool Terminal::moveTo(int col, int row)
{
    if (col < 0 || col >= cols_ || row < 0 || row >= rows_) {
        return false;
    }
    cx_ = col;
    cy_ = row;
    return true;
}

bool Terminal::put(uint8_t ch, int *col, int *row)
{
    bool changed = cells_[cy_][cx_] != ch;
    *col = cx_;
    *row = cy_;
    cells_[cy_][cx_] = ch;
    // Past the last column the position moves to the start of the next row,
    // and from the last row back to the first.
    if (++cx_ == cols_) {
        cx_ = 0;
        if (++cy_ == rows_) {
            cy_ = 0;
        }
    }
    return changed;
}

} // namespace platform
