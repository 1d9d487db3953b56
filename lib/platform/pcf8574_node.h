// A PCF8574 as eight pins. The chip has no direction register and cannot
// read its output latch back (a read returns the pin levels), so the node
// keeps a copy of the latch, starting from the chip's power-on state of all
// ones, and sends the whole port on every change.
#ifndef PLATFORM_PCF8574_NODE_H
#define PLATFORM_PCF8574_NODE_H

#include <cstddef>
#include <cstdint>

#include "platform/cause.h"
#include "platform/nodes.h"

namespace platform {

class Pcf8574Node : public PinNode {
public:
    static constexpr uint8_t POWER_ON_LATCH = 0xFF;

    Pcf8574Node(int base, int address) : PinNode(base, 8), address_(address) {}

    void pinMode(int offset, int mode) override;
    void digitalWrite(int offset, int value) override;
    int digitalRead(int offset) override;

    int address() const { return address_; }
    uint8_t latch() const { return latch_; }
    // Sends bytes to the port in one transaction; the latch copy becomes the
    // last of them (the caller knows whether the part takes more than one).
    Cause writePort(const uint8_t *bytes, size_t count);
    // The pin levels.
    Cause readPort(uint8_t *pins);
    // Sets the latch copy without sending it: what a part that ignores every
    // byte after the first of a write was really left with.
    void assumeLatch(uint8_t latch) { latch_ = latch; }
    // Transfers that failed since set-up, so that callers can notice a
    // module that stopped answering.
    unsigned failedTransfers() const { return failed_; }

private:
    int address_;
    uint8_t latch_ = POWER_ON_LATCH;
    unsigned failed_ = 0;
};

} // namespace platform

#endif
