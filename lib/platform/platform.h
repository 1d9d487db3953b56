// The one owner of the platform layer's state: whether GPIO is set up, the
// registered pin nodes, the expanders and the displays. reset() puts it back
// as at process start, the back end's state included.
#ifndef PLATFORM_PLATFORM_H
#define PLATFORM_PLATFORM_H

#include <array>
#include <optional>

#include "platform/lcd/display.h"
#include "platform/nodes.h"
#include "platform/pcf8574_node.h"

namespace platform {

struct Platform {
    // One expander per possible chip address: 0x20..0x27 and the A
    // variant's 0x38..0x3F.
    static constexpr int MAX_EXPANDERS = 16;
    static constexpr int MAX_DISPLAYS = 8;

    bool ready = false;  // wiringPiSetup succeeded
    bool busReady = false; // the I2C parts may be set up: after wiringPiSetup, or busOnly()
    NodeTable nodes;
    std::array<std::optional<Pcf8574Node>, MAX_EXPANDERS> expanders;
    std::array<std::optional<Display>, MAX_DISPLAYS> displays;

    // Whether a pin number answers: an on-board pin or one of a node's.
    bool pinExists(int pin) const;
    // Registers an expander as pins base..base+7; null when there is no room
    // or the pins are taken.
    Pcf8574Node *addExpander(int base, int address);
    // The expander that owns a pin, if one does.
    Pcf8574Node *expanderOf(int pin);
    Display *display(int fd);
};

Platform &state();
// For a check of the wiring on a machine whose GPIO header cannot be used:
// expanders and displays on I2C may still be set up; on-board pins stay
// unusable.
void busOnly();
// Back to the state before wiringPiSetup, the back end's included: for tests
// that run several programs' worth of set-up in one process.
void reset();

} // namespace platform

#endif
