#include "platform/pcf8574_node.h"

#include <wiringPi.h>

#include "platform/backend.h"

namespace platform {

void Pcf8574Node::pinMode(int offset, int mode)
{
    // A 1 in the latch is a weak pull-up that an outside driver can pull
    // low: that is how a pin reads as an input. An output needs no change.
    if (mode == INPUT) {
        digitalWrite(offset, HIGH);
    }
}

void Pcf8574Node::digitalWrite(int offset, int value)
{
    uint8_t bit = static_cast<uint8_t>(1u << offset);
    uint8_t next = value ? static_cast<uint8_t>(latch_ | bit) : static_cast<uint8_t>(latch_ & ~bit);
    writePort(&next, 1);
}

Cause Pcf8574Node::readPort(uint8_t *pins)
{
    Cause cause = backend::i2cRead(address_, pins, 1);
    if (cause.failed()) {
        failed_++;
    }
    return cause;
}

int Pcf8574Node::digitalRead(int offset)
{
    uint8_t pins = 0;
    if (readPort(&pins).failed()) {
        return LOW;
    }
    return (pins >> offset) & 1;
}

Cause Pcf8574Node::writePort(const uint8_t *bytes, size_t count)
{
    if (count == 0) {
        return OK;
    }
    latch_ = bytes[count - 1];
    Cause cause = backend::i2cWrite(address_, bytes, count);
    if (cause.failed()) {
        failed_++;
    }
    return cause;
}

} // namespace platform
