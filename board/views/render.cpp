/*
 * Turns a BoardState into text: the two display rows, a framed picture with the expander lines and
 * converter pins, key=value counters, and a live box in a terminal. The display views take their
 * cells and backlight from shown(), which works on a copy, so drawing leaves the board as it was.
 * TerminalView adds memory to this: update() compares the new cells and backlight with those it
 * drew last, returns early when they match, and otherwise builds the whole output in one buffer
 * and writes it at once.
 */
#include "board/views/render.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "board/chips/hd44780.h"
#include "wiring/wiring.h"
#include "board/chips/charrom.h"

namespace board {

namespace {

// What the display shows, read from a copy so that a const state will do.
struct Shown {
    uint8_t cells[LCD_ROWS][LCD_COLS];
    bool backlight;
    bool displayOn;
};

Shown shown(const BoardState &state)
{
    // The model gets a copy of the controller state and a blank Stats of its own, so nothing it
    // does while being read can reach the board's state or its counters.
    Hd44780State lcd = state.lcd;
    Stats stats{};
    Hd44780 model(lcd, stats);
    Shown s{};
    for (int row = 0; row < LCD_ROWS; row++) {
        for (int col = 0; col < LCD_COLS; col++) {
            s.cells[row][col] = model.shown(row, col);
        }
    }
    s.backlight = (state.expander.latch >> wiring::PORT_BACKLIGHT) & 1;
    s.displayOn = lcd.displayOn != 0;
    return s;
}

// Indexed by bit number in the expander latch, lowest first: a latch of 0x0C has bits 2 and 3 set
// and prints as E=1 BL=1 with the others 0.
const char *const LINE_NAMES[8] = {"RS", "RW", "E", "BL", "D4", "D5", "D6", "D7"};

} // namespace

std::string shownRows(const BoardState &state)
{
    Shown s = shown(state);
    std::string text;
    for (int row = 0; row < LCD_ROWS; row++) {
        for (int col = 0; col < LCD_COLS; col++) {
            text += asciiGlyph(s.cells[row][col]);
        }
        text += '\n';
    }
    return text;
}

std::string picture(const BoardState &state)
{
    Shown s = shown(state);
    // The border is written out for 16 columns and does not follow LCD_COLS; change the two
    // together.
    std::string text = "+----------------+\n";
    for (int row = 0; row < LCD_ROWS; row++) {
        text += '|';
        for (int col = 0; col < LCD_COLS; col++) {
            text += glyph(s.cells[row][col]);
        }
        text += "|\n";
    }
    text += "+----------------+\n";
    text += std::string("backlight ") + (s.backlight ? "on" : "off") + ", display " +
            (s.displayOn ? "on" : "off") + ", " + (state.lcd.eightBit ? "8-bit" : "4-bit") +
            " interface\n";
    char line[160];
    // The address is the run's (--fault expander-address), not the state's.
    snprintf(line, sizeof line, "expander latch 0x%02X:", state.expander.latch);
    text += line;
    for (int bit = 0; bit < 8; bit++) {
        snprintf(line, sizeof line, " %s=%d", LINE_NAMES[bit], (state.expander.latch >> bit) & 1);
        text += line;
    }
    text += '\n';
    const int pins[3] = {wiring::ADC_CS, wiring::ADC_DIO, wiring::ADC_CLK};
    const char *names[3] = {"CS", "DIO", "CLK"};
    text += "converter pins:";
    for (int i = 0; i < 3; i++) {
        int pin = pins[i];
        // The level array is the output latch, so it tells something about the wire only while the
        // pin is an output. An input shows "-" instead of a stale latch value.
        snprintf(line, sizeof line, " %s (pin %d) %s %s", names[i], pin,
                 state.gpio.mode[pin] ? "output" : "input",
                 state.gpio.mode[pin] ? (state.gpio.level[pin] ? "high" : "low") : "-");
        text += line;
        text += i < 2 ? "," : "\n";
    }
    snprintf(line, sizeof line, "device time %.3f s, %" PRIu64 " conversions\n",
             static_cast<double>(state.nowNs) / 1e9, state.stats.conversions);
    text += line;
    return text;
}

std::string statsText(const BoardState &state)
{
    const Stats &s = state.stats;
    char text[1024];
    // The values must stand in the order of the labels. timing_violations is no counter of its own
    // but the sum of the two below it: 3 for the converter and 2 for the display print 5. Times
    // are kept in nanoseconds and printed in microseconds, so 2500 becomes 2.500. Twenty lines
    // with the longest 64-bit values come to about 700 characters, which the buffer holds.
    snprintf(text, sizeof text,
             "reads=%" PRIu64 "\n"
             "conversions=%" PRIu64 "\n"
             "timing_violations=%" PRIu64 "\n"
             "adc_timing_violations=%" PRIu64 "\n"
             "lcd_timing_violations=%" PRIu64 "\n"
             "busy_violations=%" PRIu64 "\n"
             "contention_us=%.3f\n"
             "conflict_us=%.3f\n"
             "floating_reads=%" PRIu64 "\n"
             "i2c_transactions=%" PRIu64 "\n"
             "i2c_bytes=%" PRIu64 "\n"
             "i2c_naks=%" PRIu64 "\n"
             "i2c_bus_us=%.1f\n"
             "device_time_us=%.1f\n"
             "bit_flips=%" PRIu64 "\n"
             "b0_flips=%" PRIu64 "\n"
             "droops=%" PRIu64 "\n"
             "display_power_cycles=%" PRIu64 "\n"
             "display_glitches=%" PRIu64 "\n"
             "injected_naks=%" PRIu64 "\n",
             s.reads, s.conversions, s.adcTimingViolations + s.lcdTimingViolations, s.adcTimingViolations,
             s.lcdTimingViolations, s.busyViolations, static_cast<double>(s.contentionNs) / 1e3,
             static_cast<double>(s.conflictNs) / 1e3, s.floatingReads, s.i2cTransactions, s.i2cBytes, s.i2cNaks,
             static_cast<double>(s.i2cWireNs) / 1e3, static_cast<double>(state.nowNs) / 1e3,
             s.bitFlips, s.b0Flips, s.droops, s.displayPowerCycles, s.displayGlitches,
             s.injectedNaks);
    return text;
}

namespace {

bool dumbTerminal()
{
    const char *term = getenv("TERM");
    return term == nullptr || term[0] == '\0' || strcmp(term, "dumb") == 0;
}

// The display in a box, redrawn in place: cursor moves, colours for the
// backlight, box drawing.
template <typename Put> void drawBox(const uint8_t (&cells)[LCD_ROWS][LCD_COLS], bool backlight,
                                     bool again, Put put)
{
    // The box is four lines, a border, two rows and a border, each ending in a newline, so the
    // cursor rests on the line below it. Four up is the top border again, as long as nothing else
    // has moved the cursor. A change in LCD_ROWS changes this number too.
    if (again) {
        put("\x1b[4A");
    }
    const char *lit = backlight ? "\x1b[30;42m" : "\x1b[37;100m";
    put("\r\x1b[K  \u250c");
    for (int i = 0; i < LCD_COLS; i++) {
        put("\u2500");
    }
    put("\u2510\n");
    for (int row = 0; row < LCD_ROWS; row++) {
        // The line is cleared before the colour is set, since a terminal may fill erased space
        // with the current background. For the same reason the colour is reset before the right
        // border and the newline.
        put("\r\x1b[K  \u2502");
        put(lit);
        for (int col = 0; col < LCD_COLS; col++) {
            put(glyph(cells[row][col]));
        }
        put("\x1b[0m\u2502\n");
    }
    put("\r\x1b[K  \u2514");
    for (int i = 0; i < LCD_COLS; i++) {
        put("\u2500");
    }
    put(backlight ? "\u2518 backlight on\n" : "\u2518 backlight off\n");
}

} // namespace

TerminalView::TerminalView(int fd) : fd_(fd), plain_(dumbTerminal()) {}

void TerminalView::update(const BoardState &state)
{
    Shown s = shown(state);
    // drawn_ makes the first call draw even when the display equals the initial zeros of last_.
    if (drawn_ && s.backlight == lastBacklight_ && memcmp(s.cells, last_, sizeof last_) == 0) {
        return;
    }
    // Fixed buffer: this runs in the program's loop and allocates nothing.
    char out[1024];
    size_t n = 0;
    auto put = [&](const char *text) {
        size_t len = strlen(text);
        // A piece that does not fit is left out whole, so an escape sequence or a multi-byte
        // character is never cut in half. The frame takes under 200 bytes, which leaves about 25
        // for each of the 32 cells.
        if (n + len < sizeof out) {
            memcpy(out + n, text, len);
            n += len;
        }
    };
    if (plain_) {
        // Two lines of plain ASCII each time the display changes.
        for (int row = 0; row < LCD_ROWS; row++) {
            char line[LCD_COLS + 1];
            for (int col = 0; col < LCD_COLS; col++) {
                line[col] = asciiGlyph(s.cells[row][col]);
            }
            line[LCD_COLS] = '\0';
            put("  |");
            put(line);
            // The backlight ends the second row, so a change of the backlight alone also prints a
            // new pair of lines.
            put(row == 0 ? "|\n" : s.backlight ? "| backlight on\n" : "| backlight off\n");
        }
    } else {
        drawBox(s.cells, s.backlight, drawn_, put);
    }
    // write() goes past stdio's buffer. Text the program has already printed must leave first, or
    // it would appear after the box and not above it.
    fflush(stdout);
    ssize_t written = write(fd_, out, n);
    (void)written;
    memcpy(last_, s.cells, sizeof last_);
    lastBacklight_ = s.backlight;
    drawn_ = true;
}

} // namespace board
