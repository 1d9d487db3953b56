// A PCF8574 as eight pins. The chip has no direction register and cannot
// read its output latch back (a read returns the pin levels), so the node
// keeps a copy of the latch and sends the whole port on every change.
#ifndef PLATFORM_PCF8574_NODE_H
#define PLATFORM_PCF8574_NODE_H

#include <cstddef>
#include <cstdint>

#include "platform/nodes.h"

namespace platform {

class Pcf8574Node : public PinNode {
public:
    Pcf8574Node(int base, int address, uint8_t latch)
        : PinNode(base, 8), address_(address), latch_(latch)
    {
    }

    void pinMode(int offset, int mode) override;
    void digitalWrite(int offset, int value) override;
    int digitalRead(int offset) override;

    uint8_t latch() const { return latch_; }
    // Sends bytes to the port in one transaction; the latch copy becomes the
    // last of them. 0, or a negative errno value.
    int writePort(const uint8_t *bytes, size_t count);
    // The pin levels. 0, or a negative errno value.
    int readPort(uint8_t *pins);
    // Transfers that failed since set-up, so that callers can notice a
    // module that stopped answering.
    unsigned failedTransfers() const { return failed_; }

private:
    int address_;
    uint8_t latch_;
    unsigned failed_ = 0;
};

// The node registered for a pin, when a PCF8574 owns it.
Pcf8574Node *findPcf8574(int pin);

} // namespace platform

#endif
