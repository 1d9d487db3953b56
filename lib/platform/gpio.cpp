// The wiringPi pin calls: on-board pins go to the back end, pins from a
// registered base to the node that owns them.
#include <wiringPi.h>

#include "platform/backend.h"
#include "platform/layer.h"
#include "platform/nodes.h"

namespace {

bool ready;

} // namespace

namespace platform {

bool isSetUp()
{
    return ready;
}

bool pinExists(int pin)
{
    return findNode(pin) != nullptr || (ready && backend().hasPin(pin));
}

void waitUntilNs(uint64_t deadline)
{
    uint64_t now = backend().nowNs();
    if (now < deadline) {
        backend().waitNs(deadline - now);
    }
}

void resetLayer()
{
    clearNodes();
    resetExpanders();
    resetDisplays();
    ready = false;
}

} // namespace platform

extern "C" {

int wiringPiSetup(void)
{
    if (platform::backend().setup() < 0) {
        return -1;
    }
    ready = true;
    return 0;
}

void pinMode(int pin, int mode)
{
    if (platform::PinNode *node = platform::findNode(pin)) {
        node->pinMode(pin - node->base(), mode);
    } else if (ready && platform::backend().hasPin(pin)) {
        platform::backend().pinMode(pin, mode);
    }
}

void digitalWrite(int pin, int value)
{
    if (platform::PinNode *node = platform::findNode(pin)) {
        node->digitalWrite(pin - node->base(), value);
    } else if (ready && platform::backend().hasPin(pin)) {
        platform::backend().digitalWrite(pin, value);
    }
}

int digitalRead(int pin)
{
    if (platform::PinNode *node = platform::findNode(pin)) {
        return node->digitalRead(pin - node->base());
    }
    if (ready && platform::backend().hasPin(pin)) {
        return platform::backend().digitalRead(pin);
    }
    return LOW;
}

unsigned int micros(void)
{
    return static_cast<unsigned int>(platform::backend().nowNs() / 1000u);
}

void delay(unsigned int howLong)
{
    platform::backend().delayMs(howLong);
}

void delayMicroseconds(unsigned int howLong)
{
    platform::backend().delayUs(howLong);
}

} // extern "C"
