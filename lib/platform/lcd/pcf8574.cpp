// pcf8574Setup: registers an expander's eight port pins at a pin base, once
// something acknowledges at its address.
#include <pcf8574.h>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/platform.h"

extern "C" int pcf8574Setup(const int pinBase, const int i2cAddress)
{
    using namespace platform;
    Platform &p = state();
    if (!p.busReady || i2cAddress < 0x03 || i2cAddress > 0x77) {
        return 0;
    }
    // A one-byte read changes nothing on the port and tells whether anything
    // acknowledges at the address. The latch copy starts from the power-on
    // state, not from the pins: a read returns pin levels, and a display in a
    // read cycle pulls its data lines low.
    uint8_t pins = 0;
    Cause cause = backend::i2cRead(i2cAddress, &pins, 1);
    if (cause.failed()) {
        say(cause);
        return 0;
    }
    Pcf8574Node *node = p.addExpander(pinBase, i2cAddress);
    return node != nullptr ? 1 : 0;
}
