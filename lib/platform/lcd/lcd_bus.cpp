#include "platform/lcd/lcd_bus.h"

#include <initializer_list>

#include <wiringPi.h>

#include "platform/backend.h"
#include "platform/pcf8574_node.h"

namespace platform {

namespace {

// Through the expander, the first falling E edge of a transfer comes after
// START, the address byte and two data bytes: 28 SCL clocks, 70 us even on a
// 400 kHz bus. Counted conservatively as 60 us.
constexpr uint64_t EXPANDER_STROBE_LEAD_NS = 60 * 1000;

// On direct pins the driver makes the bus timing itself: RS and data set up
// before E rises (>= 40 ns; >= 60 ns at 3.3 V), E high >= 450 ns at 3.3 V,
// E cycle >= 1000 ns. One microsecond covers each.
constexpr uint64_t PIN_STEP_NS = 1000;

} // namespace

ExpanderLcdBus::ExpanderLcdBus(Pcf8574Node &node, int rs, int e, const int d[4], I2cStyle style)
    : node_(node), rsBit_(static_cast<uint8_t>(1u << rs)), eBit_(static_cast<uint8_t>(1u << e)),
      style_(style), failedSeen_(node.failedTransfers())
{
    ownBits_ = static_cast<uint8_t>(rsBit_ | eBit_);
    for (int i = 0; i < 4; i++) {
        dataBits_[i] = static_cast<uint8_t>(1u << d[i]);
        ownBits_ = static_cast<uint8_t>(ownBits_ | dataBits_[i]);
    }
}

void ExpanderLcdBus::begin()
{
    uint8_t idle = static_cast<uint8_t>(node_.latch() & ~ownBits_);
    node_.writePort(&idle, 1);
    rsKnown_ = true;
    lastRs_ = false;
}

// Each nibble is the port with E high, then the same port with E low: the
// data must not change in the byte in which E falls (data set-up >= 80 ns
// before the edge). When RS changes, it gets a byte of its own first, as RS
// must be set up 40 ns before E rises.
void ExpanderLcdBus::queueNibble(bool rs, uint8_t nibble)
{
    uint8_t port = static_cast<uint8_t>(node_.latch() & ~ownBits_);
    if (queued_ > 0) {
        port = static_cast<uint8_t>(queue_[queued_ - 1] & ~ownBits_);
    }
    if (rs) {
        port = static_cast<uint8_t>(port | rsBit_);
    }
    for (int i = 0; i < 4; i++) {
        if (nibble & (1u << i)) {
            port = static_cast<uint8_t>(port | dataBits_[i]);
        }
    }
    if (queued_ + 3 > sizeof queue_) {
        send();
    }
    if (!rsKnown_ || rs != lastRs_) {
        queue_[queued_++] = port;
    }
    queue_[queued_++] = static_cast<uint8_t>(port | eBit_);
    queue_[queued_++] = port;
    rsKnown_ = true;
    lastRs_ = rs;
}

void ExpanderLcdBus::send()
{
    if (style_ == I2cStyle::PerExpanderByte) {
        for (size_t i = 0; i < queued_; i++) {
            node_.writePort(&queue_[i], 1);
        }
    } else if (queued_ > 0) {
        node_.writePort(queue_, queued_);
    }
    queued_ = 0;
}

// The nibbles of the initialisation each have a wait of their own after
// them: they go out at once in every style.
void ExpanderLcdBus::writeNibble(uint8_t nibble, bool sendNow)
{
    queueNibble(false, nibble);
    if (sendNow) {
        send();
    }
}

void ExpanderLcdBus::writeByte(bool rs, uint8_t byte, bool sendNow)
{
    queueNibble(rs, static_cast<uint8_t>(byte >> 4));
    queueNibble(rs, static_cast<uint8_t>(byte & 0x0F));
    if (sendNow && style_ != I2cStyle::Burst) {
        send();
    }
}

void ExpanderLcdBus::flush()
{
    send();
}

uint64_t ExpanderLcdBus::strobeLeadNs() const
{
    return EXPANDER_STROBE_LEAD_NS;
}

// The driver always leaves E low; an expander that powered up again holds
// every line high, E included.
bool ExpanderLcdBus::moduleWasReset()
{
    uint8_t pins = 0;
    return node_.readPort(&pins) == 0 && (pins & eBit_) != 0;
}

bool ExpanderLcdBus::takeFailure()
{
    unsigned failed = node_.failedTransfers();
    bool any = failed != failedSeen_;
    failedSeen_ = failed;
    return any;
}

PinLcdBus::PinLcdBus(int rs, int e, const int d[4]) : rs_(rs), e_(e)
{
    for (int i = 0; i < 4; i++) {
        d_[i] = d[i];
    }
}

void PinLcdBus::begin()
{
    for (int pin : {rs_, e_, d_[0], d_[1], d_[2], d_[3]}) {
        digitalWrite(pin, LOW);
        pinMode(pin, OUTPUT);
    }
}

void PinLcdBus::strobe(bool rs, uint8_t nibble)
{
    digitalWrite(rs_, rs ? HIGH : LOW);
    for (int i = 0; i < 4; i++) {
        digitalWrite(d_[i], (nibble >> i) & 1);
    }
    backend().waitNs(PIN_STEP_NS);
    digitalWrite(e_, HIGH);
    backend().waitNs(PIN_STEP_NS);
    digitalWrite(e_, LOW);
    backend().waitNs(PIN_STEP_NS);
}

void PinLcdBus::writeNibble(uint8_t nibble, bool sendNow)
{
    (void)sendNow;
    strobe(false, nibble);
}

void PinLcdBus::writeByte(bool rs, uint8_t byte, bool sendNow)
{
    (void)sendNow;
    strobe(rs, static_cast<uint8_t>(byte >> 4));
    strobe(rs, static_cast<uint8_t>(byte & 0x0F));
}

} // namespace platform
