// The character display calls of the wiringPi device library.
#include <lcd.h>

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

using namespace platform;

namespace {

// The expander that owns every one of the display's pins, if one does: the
// display then goes through it in whole port bytes.
Pcf8574Node *commonExpander(Platform &p, const LcdPins &pins)
{
    // If rs is on no expander, node is null: the result is then null whether the other pins match
    // it or not, so pins split between an expander and GPIO count as having no common expander.
    Pcf8574Node *node = p.expanderOf(pins.rs);
    for (int pin : {pins.e, pins.d[0], pins.d[1], pins.d[2], pins.d[3]}) {
        if (p.expanderOf(pin) != node) {
            return nullptr;
        }
    }
    return node;
}

} // namespace

extern "C" {

// Returns the display's slot index, the handle the other calls take as fd, or -1 on failure.
int lcdInit(const int rows, const int cols, const int bits, const int rs, const int strb,
            const int d0, const int d1, const int d2, const int d3, const int d4, const int d5,
            const int d6, const int d7)
{
    (void)d4, (void)d5, (void)d6, (void)d7;
    Platform &p = state();
    const LcdPins pins{rs, strb, {d0, d1, d2, d3}};
    // Terminal keeps its cells in a fixed 4 by 20 array, so a 2 by 40 display is refused here.
    // Only 4-bit mode is accepted, which is why d4 to d7 go unused.
    if (rows < 1 || rows > Terminal::MAX_ROWS || cols < 1 || cols > Terminal::MAX_COLS ||
        bits != 4) {
        return -1;
    }
    for (int pin : {rs, strb, d0, d1, d2, d3}) {
        if (!p.pinExists(pin)) {
            return -1;
        }
    }
    for (size_t slot = 0; slot < p.displays.size(); slot++) {
        if (!p.displays[slot]) {
            Display &display = p.displays[slot].emplace(rows, cols, pins, commonExpander(p, pins));
            if (!display.start()) {
                // Empties the slot again, so a failed start does not use up a handle and a later
                // call can take it.
                p.displays[slot].reset();
                return -1;
            }
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void lcdHome(const int fd)
{
    // A handle without a display gives null, and the call does nothing.
    if (Display *display = state().display(fd)) {
        display->home();
    }
}

void lcdClear(const int fd)
{
    if (Display *display = state().display(fd)) {
        display->clear();
    }
}

void lcdPosition(const int fd, int x, int y)
{
    if (Display *display = state().display(fd)) {
        display->position(x, y);
    }
}

void lcdPutchar(const int fd, unsigned char data)
{
    if (Display *display = state().display(fd)) {
        display->putchar(data);
    }
}

void lcdPuts(const int fd, const char *string)
{
    Display *display = state().display(fd);
    if (display != nullptr && string != nullptr) {
        display->puts(string);
    }
}

void lcdPrintf(const int fd, const char *message, ...)
{
    char text[1024];
    va_list args;
    va_start(args, message);
    // Longer output is cut to 1023 characters plus the terminating zero.
    vsnprintf(text, sizeof text, message, args);
    va_end(args);
    lcdPuts(fd, text);
}

} // extern "C"
