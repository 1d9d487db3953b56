// One character display: the terminal copy, the command set over its
// transport, and the link's health, put together. Recovery and the periodic
// redraw draw from the copy through the command set directly, so nothing in
// them comes back through the health checks.
#ifndef PLATFORM_LCD_DISPLAY_H
#define PLATFORM_LCD_DISPLAY_H

#include <cstdint>
#include <variant>

#include "platform/lcd/controller.h"
#include "platform/lcd/expander_transport.h"
#include "platform/lcd/link_health.h"
#include "platform/lcd/pin_transport.h"
#include "platform/lcd/terminal.h"

namespace platform {

class Pcf8574Node;

// The pins of a display in 4-bit mode, as wiringPi pin numbers; d[0..3]
// carry D4..D7.
struct LcdPins {
    int rs;
    int e;
    int d[4];
};

class Display {
public:
    // node: the expander that owns every pin, or null for direct pins.
    Display(int rows, int cols, const LcdPins &pins, Pcf8574Node *node);
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    // Initialises the controller; false when the module did not answer.
    bool start();

    void home();
    void clear();
    void position(int col, int row) { terminal_.moveTo(col, row); }
    void puts(const char *text);
    void putchar(uint8_t ch);

    const Terminal &terminal() const { return terminal_; }
    // The transport, when the display hangs behind an expander.
    const ExpanderTransport *expander() const { return std::get_if<ExpanderTransport>(&link_); }

private:
    LcdTransport &transport();
    void upkeep();
    // What a read of the controller's status tells of it: in step; out of
    // step, or as if just powered (both brought back without clearing, the
    // second after the power-on wait); unanswered (the module is set up
    // again); or nothing, where the wiring or the copy's counter cannot tell.
    enum class Step { InStep, OutOfStep, JustPowered, Unanswered, CannotTell };
    void recover();
    Step checkController();
    void redraw();
    void drawAll();
    void checkAfterQuiet();
    // next: the character that follows in the same write, or -1.
    void putOne(uint8_t ch, int next);
    void lookForController(uint64_t now);

    std::variant<ExpanderTransport, PinTransport> link_;
    Terminal terminal_;
    Controller controller_;
    LinkHealth health_;
    bool controllerMissing_ = false;  // the backpack answers, its controller does not
    bool offline_ = false;            // this write call found the module not answering
    bool behind_ = false;             // the copy holds writes the module has not had
    uint64_t nextControllerLookNs_ = 0;
};

} // namespace platform

#endif
