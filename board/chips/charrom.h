// Character ROM A00 of the HD44780: what a character code looks like.
#ifndef BOARD_CHARROM_H
#define BOARD_CHARROM_H

#include <cstdint>

namespace board {

// The glyph as UTF-8 text, for drawing in a terminal.
const char *glyph(uint8_t code);
// The glyph when it is printable ASCII, otherwise '?'.
char asciiGlyph(uint8_t code);

} // namespace board

#endif
