// The display module: an LCD1602 on the usual PCF8574 backpack. The port
// drives the controller's lines, P0 RS, P1 R/W, P2 E, P3 the backlight
// transistor, P4..P7 D4..D7 (D0..D3 are not connected), and its lines are
// named signals. The module has one power supply: it loses power as a whole.
#ifndef BOARD_BACKPACK_H
#define BOARD_BACKPACK_H

#include <cstdint>

#include "wiring/wiring.h"
#include "board/chips/hd44780.h"
#include "board/chips/pcf8574.h"
#include "board/signals.h"

namespace board {

using wiring::PORT_BACKLIGHT;
using wiring::PORT_D4;
using wiring::PORT_E;
using wiring::PORT_RS;
using wiring::PORT_RW;

// What is fitted: where the PCF8574 answers (its three address pins, and
// 0x38 up for a PCF8574A), and whether a display hangs on it at all.
struct BackpackBuild {
    int address = wiring::EXPANDER_ADDRESS;
    bool controllerFitted = true;
    // A port bit (PORT_D4 to PORT_D7) whose solder joint to the display is
    // bad, -1 for none. Open: the controller's input floats to its pull-up
    // and reads high, and what the controller drives there never reaches the
    // expander.
    int openJoint = -1;
    // ... or bridged to ground: both sides read it low.
    bool jointToGround = false;
};

class Backpack : private PortListener {
public:
    Backpack(Pcf8574State &expander, Hd44780State &controller, Stats &stats, Pcf8574::Variant variant,
             const Hd44780Timing &timing, const BackpackBuild &build = {});

    int address() const { return build_.address; }
    I2cTarget &target() { return expander_; }
    const Hd44780 &controller() const { return controller_; }
    Hd44780 &controller() { return controller_; }
    uint8_t latch() const { return expander_.latch(); }
    bool backlight() const { return (latch() >> PORT_BACKLIGHT) & 1; }
    Signal &line(int bit) { return lines_[bit]; }

    // The lines as the state holds them, at t: after the board is built.
    void show(uint64_t t);
    // The module powers on: latch all ones, the controller reset and busy
    // from t on.
    void powerOn(uint64_t t);
    // The controller silently loses its nibble phase, and one cell changes.
    void glitch();

private:
    void portChanged(uint8_t latch, uint64_t t) override;
    uint8_t pulledLow(uint64_t t) override;
    void syncControllerLines();
    void setLines(uint8_t latch, uint64_t t);
    // The port bit of a bad joint, 0 for none.
    uint8_t badJointBit() const
    {
        return build_.openJoint >= PORT_D4 && build_.openJoint < PORT_D4 + 4
                   ? static_cast<uint8_t>(1u << build_.openJoint)
                   : 0;
    }

    Pcf8574State &expanderState_;
    Hd44780State &controllerState_;
    Hd44780Timing timing_;
    BackpackBuild build_;
    Pcf8574 expander_;
    Hd44780 controller_;
    // The controller's side of a bad joint: its pull-up, or ground.
    Signal floating_{"backpack", "open_joint"};
    Signal lines_[8] = {{"backpack", "RS"}, {"backpack", "RW"}, {"backpack", "E"},  {"backpack", "BL"},
                        {"backpack", "D4"}, {"backpack", "D5"}, {"backpack", "D6"}, {"backpack", "D7"}};
};

} // namespace board

#endif
