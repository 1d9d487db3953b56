// The wiringPi pin calls: on-board pins go to the back end, pins from a
// registered base to the node that owns them.
#include <wiringPi.h>

#include "backend.h"
#include "layer.h"
#include "nodes.h"

namespace {

// Set once the back end's set-up succeeds, and needed for on-board pins only. Pin calls look for a
// registered node first and pass it the pin relative to its base, so node pins work without this
// flag. Until it is set, on-board writes are dropped and reads give LOW.
bool ready;

} // namespace

namespace layer {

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
    // The comparison guards the unsigned subtraction: a deadline already past would wrap into an
    // enormous wait.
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

} // namespace layer

extern "C" {

int wiringPiSetup(void)
{
    // A failure leaves ready as it was, so an earlier success still counts.
    if (layer::backend().setup() < 0) {
        return -1;
    }
    ready = true;
    return 0;
}

void pinMode(int pin, int mode)
{
    if (layer::PinNode *node = layer::findNode(pin)) {
        node->pinMode(pin - node->base(), mode);
    } else if (ready && layer::backend().hasPin(pin)) {
        layer::backend().pinMode(pin, mode);
    }
}

void digitalWrite(int pin, int value)
{
    if (layer::PinNode *node = layer::findNode(pin)) {
        node->digitalWrite(pin - node->base(), value);
    } else if (ready && layer::backend().hasPin(pin)) {
        layer::backend().digitalWrite(pin, value);
    }
}

int digitalRead(int pin)
{
    if (layer::PinNode *node = layer::findNode(pin)) {
        return node->digitalRead(pin - node->base());
    }
    if (ready && layer::backend().hasPin(pin)) {
        return layer::backend().digitalRead(pin);
    }
    return LOW;
}

unsigned int micros(void)
{
    // Dividing before narrowing makes the result wrap at 2^32 microseconds; narrowing first would
    // wrap after about 4.3 seconds.
    return static_cast<unsigned int>(layer::backend().nowNs() / 1000u);
}

void delay(unsigned int howLong)
{
    layer::backend().delayMs(howLong);
}

void delayMicroseconds(unsigned int howLong)
{
    layer::backend().delayUs(howLong);
}

} // extern "C"
