#include "platform/pcf8574_node.h"

#include <new>

#include <pcf8574.h>
#include <wiringPi.h>

#include "platform/backend.h"
#include "platform/layer.h"

namespace platform {

namespace {

// One node per possible chip address: 0x20..0x27 and the A variant's 0x38..0x3F.
constexpr int MAX_EXPANDERS = 16;
alignas(Pcf8574Node) unsigned char storage[MAX_EXPANDERS][sizeof(Pcf8574Node)];
Pcf8574Node *expanders[MAX_EXPANDERS];
int expanderCount;

} // namespace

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

int Pcf8574Node::readPort(uint8_t *pins)
{
    int result = backend().i2cRead(address_, pins, 1);
    if (result < 0) {
        failed_++;
    }
    return result;
}

int Pcf8574Node::digitalRead(int offset)
{
    uint8_t pins = 0;
    if (readPort(&pins) < 0) {
        return LOW;
    }
    return (pins >> offset) & 1;
}

int Pcf8574Node::writePort(const uint8_t *bytes, size_t count)
{
    if (count == 0) {
        return 0;
    }
    latch_ = bytes[count - 1];
    int result = backend().i2cWrite(address_, bytes, count);
    if (result < 0) {
        failed_++;
    }
    return result;
}

Pcf8574Node *findPcf8574(int pin)
{
    for (int i = 0; i < expanderCount; i++) {
        if (expanders[i]->owns(pin)) {
            return expanders[i];
        }
    }
    return nullptr;
}

void resetExpanders()
{
    for (int i = 0; i < expanderCount; i++) {
        expanders[i]->~Pcf8574Node();
    }
    expanderCount = 0;
}

} // namespace platform

extern "C" int pcf8574Setup(const int pinBase, const int i2cAddress)
{
    using namespace platform;
    if (!isSetUp() || i2cAddress < 0x03 || i2cAddress > 0x77 || expanderCount == MAX_EXPANDERS) {
        return 0;
    }
    // Start from the port as it stands, so that levels an earlier run left
    // on the outputs are not disturbed. A read that is not acknowledged
    // means nothing is at the address.
    uint8_t pins = 0;
    if (backend().i2cRead(i2cAddress, &pins, 1) < 0) {
        return 0;
    }
    auto *node = new (storage[expanderCount]) Pcf8574Node(pinBase, i2cAddress, pins);
    if (!addNode(node, 8)) {
        node->~Pcf8574Node();
        return 0;
    }
    expanders[expanderCount++] = node;
    return 1;
}
