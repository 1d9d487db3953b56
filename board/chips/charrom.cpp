#include "board/chips/charrom.h"

namespace board {

namespace {

// 0x20..0x7F as ASCII cells, one string each, built once.
struct AsciiTable {
    char cells[96][2];
    AsciiTable()
    {
        for (int i = 0; i < 96; i++) {
            cells[i][0] = static_cast<char>(0x20 + i);
            cells[i][1] = '\0';
        }
    }
};

const AsciiTable ascii;

} // namespace

const char *glyph(uint8_t code)
{
    if (code < 0x10) {
        return "\u2592"; // a user-defined CGRAM character
    }
    switch (code) {
    case 0x5C:
        return "\u00A5"; // yen sign where ASCII has a backslash
    case 0x7E:
        return "\u2192";
    case 0x7F:
        return "\u2190";
    default:
        break;
    }
    if (code >= 0x20 && code < 0x80) {
        return ascii.cells[code - 0x20];
    }
    if (code == 0xA0 || code < 0x20) {
        return " ";
    }
    return "\u25A1"; // katakana and symbols of the upper half
}

char asciiGlyph(uint8_t code)
{
    if (code >= 0x20 && code <= 0x7D && code != 0x5C) {
        return static_cast<char>(code);
    }
    return '?';
}

} // namespace board
