#include "platform/lcd/pin_transport.h"

#include <initializer_list>

#include <wiringPi.h>

#include "platform/backend.h"

namespace platform {

namespace {

// On direct pins the driver makes the bus timing itself: RS and data set up
// before E rises (>= 40 ns; >= 60 ns at 3.3 V), E high >= 450 ns at 3.3 V,
// E cycle >= 1000 ns. One microsecond covers each.
constexpr uint64_t PIN_STEP_NS = 1000;

} // namespace

PinTransport::PinTransport(int rs, int e, const int d[4]) : LcdTransport(0, 0), rs_(rs), e_(e)
{
    for (int i = 0; i < 4; i++) {
        d_[i] = d[i];
    }
}

void PinTransport::begin()
{
    for (int pin : {rs_, e_, d_[0], d_[1], d_[2], d_[3]}) {
        digitalWrite(pin, LOW);
        pinMode(pin, OUTPUT);
    }
}

void PinTransport::strobe(bool rs, uint8_t nibble)
{
    digitalWrite(rs_, rs ? HIGH : LOW);
    for (int i = 0; i < 4; i++) {
        digitalWrite(d_[i], (nibble >> i) & 1);
    }
    backend::waitNs(PIN_STEP_NS);
    digitalWrite(e_, HIGH);
    backend::waitNs(PIN_STEP_NS);
    digitalWrite(e_, LOW);
    backend::waitNs(PIN_STEP_NS);
}

void PinTransport::byteOut(bool rs, uint8_t byte)
{
    strobe(rs, static_cast<uint8_t>(byte >> 4));
    strobe(rs, static_cast<uint8_t>(byte & 0x0F));
}

} // namespace platform
