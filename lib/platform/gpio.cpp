// The wiringPi pin calls: on-board pins go to the back end, pins from a
// registered base to the node that owns them. A pin call returns nothing, so
// a failure the back end reports is put into words, once.
#include <wiringPi.h>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "wiring/wiring.h"

using namespace platform;
using wiring::CONVERTER_PINS;

extern "C" {

int wiringPiSetup(void)
{
    Platform &p = state();
    if (p.ready) {
        return 0;
    }
    Cause cause = backend::setup();
    // The converter's pins are taken at once: a second copy of the program
    // then fails here, before it touches a line or the display, instead of
    // running on and showing a value it never measured.
    for (int pin : CONVERTER_PINS) {
        if (!cause.failed()) {
            cause = backend::claim(pin);
        }
    }
    if (cause.failed()) {
        say(cause);
        return -1;
    }
    p.ready = true;
    p.busReady = true;
    return 0;
}

void pinMode(int pin, int mode)
{
    Platform &p = state();
    if (PinNode *node = p.nodes.find(pin)) {
        node->pinMode(pin - node->base(), mode);
    } else if (p.ready && backend::hasPin(pin)) {
        say(backend::pinMode(pin, mode));
    }
}

void digitalWrite(int pin, int value)
{
    Platform &p = state();
    if (PinNode *node = p.nodes.find(pin)) {
        node->digitalWrite(pin - node->base(), value);
    } else if (p.ready && backend::hasPin(pin)) {
        say(backend::digitalWrite(pin, value));
    }
}

// An expander's pins have no pull resistor to set: their weak pull-up is
// the latch's 1.
void pullUpDnControl(int pin, int pud)
{
    Platform &p = state();
    if (p.nodes.find(pin) == nullptr && p.ready && backend::hasPin(pin) && pud >= PUD_OFF &&
        pud <= PUD_UP) {
        say(backend::pullUpDnControl(pin, pud));
    }
}

int digitalRead(int pin)
{
    Platform &p = state();
    if (PinNode *node = p.nodes.find(pin)) {
        return node->digitalRead(pin - node->base());
    }
    int level = LOW;
    if (p.ready && backend::hasPin(pin)) {
        Cause cause = backend::digitalRead(pin, &level);
        if (cause.failed()) {
            say(cause);
            return LOW;
        }
    }
    return level;
}

unsigned int micros(void)
{
    return static_cast<unsigned int>(backend::nowNs() / 1000u);
}

void delay(unsigned int howLong)
{
    backend::delayMs(howLong);
}

void delayMicroseconds(unsigned int howLong)
{
    backend::delayUs(howLong);
}

} // extern "C"
