#include "platform/lcd/expander_transport.h"

#include "platform/backend.h"
#include "platform/pcf8574_node.h"

namespace platform {

namespace {

// Through the expander, the first falling E edge of a transfer comes after
// START, the address byte and two data bytes: 28 SCL clocks, 70 us even on a
// 400 kHz bus. Counted conservatively as 60 us.
constexpr uint64_t STROBE_LEAD_NS = 60 * 1000;
// In one transfer a nibble is two port bytes (E high, then E low): at
// 100 kHz the falling E edges come 180 us apart.
constexpr uint64_t STROBE_SPACING_NS = 180 * 1000;

} // namespace

ExpanderTransport::ExpanderTransport(Pcf8574Node &node, int rs, int e, const int d[4])
    : LcdTransport(STROBE_LEAD_NS, STROBE_SPACING_NS), node_(node), rsBit_(static_cast<uint8_t>(1u << rs)),
      eBit_(static_cast<uint8_t>(1u << e)), rwBit_(rs == 0 && e == 2 ? 0x02 : 0)
{
    ownBits_ = static_cast<uint8_t>(rsBit_ | eBit_);
    for (int i = 0; i < 4; i++) {
        dataBits_[i] = static_cast<uint8_t>(1u << d[i]);
        ownBits_ = static_cast<uint8_t>(ownBits_ | dataBits_[i]);
    }
}

// Whether the part takes the second byte of a write: two bytes that differ
// only in the data lines, E low (the controller latches nothing), then a
// read of the pins. The port shows the second byte on a part that takes it,
// the first on one that ignores it. port: the latch as the program set it.
// True when the port is left idle.
bool ExpanderTransport::findWrites(uint8_t port)
{
    writesKnown_ = true;
    uint8_t idle = static_cast<uint8_t>(port & ~ownBits_);
    uint8_t marked = static_cast<uint8_t>(idle | dataBits_[1] | dataBits_[3]);
    const uint8_t pair[2] = {marked, idle};
    uint8_t pins = 0;
    if (node_.writePort(pair, 2).failed() || node_.readPort(&pins).failed()) {
        return false;
    }
    uint8_t data = static_cast<uint8_t>(ownBits_ & ~(rsBit_ | eBit_));
    if ((pins & data) == (marked & data)) {
        writes_ = Writes::SingleByte;
        node_.assumeLatch(marked);
        return false;
    }
    return true;
}

bool ExpanderTransport::controllerAnswers()
{
    uint8_t status = 0;
    return rwBit_ == 0 || readStatus(&status).failed() || status != 0xFF;
}

Cause ExpanderTransport::readStatus(uint8_t *status, uint64_t (*riseNs)[2])
{
    return readCycle(false, status, riseNs, false);
}

Cause ExpanderTransport::readStatusIntoTransfer(uint8_t *status)
{
    return readCycle(false, status, nullptr, true);
}

Cause ExpanderTransport::readData(uint8_t *byte)
{
    return readCycle(true, byte, nullptr, false);
}

// Port bytes one right after the other: in one transaction on a part that
// takes several bytes a write, else one each. *beforeLast, when asked for,
// gets the time just before the write that carries the last.
Cause ExpanderTransport::writeBytes(const uint8_t *bytes, size_t count, uint64_t *beforeLast)
{
    if (writesKnown_ && writes_ == Writes::MultiByte) {
        if (beforeLast != nullptr) {
            *beforeLast = backend::nowNs();
        }
        return node_.writePort(bytes, count);
    }
    for (size_t i = 0; i < count; i++) {
        if (beforeLast != nullptr && i + 1 == count) {
            *beforeLast = backend::nowNs();
        }
        Cause cause = node_.writePort(&bytes[i], 1);
        if (cause.failed()) {
            return cause;
        }
    }
    return OK;
}

// The port with E low and every other line of the display's high: on a port
// that powered up again (all ones) E falls alone in it, as RS and R/W must
// not change in the byte in which E falls (hold 10 ns); on one that held E
// low it only sets lines the controller does not sample without E.
uint8_t ExpanderTransport::enableReleased() const
{
    return static_cast<uint8_t>((node_.latch() | ownBits_ | rwBit_) & ~eBit_);
}

// One read cycle with R/W high and RS as given: the data lines released, two
// E pulses, the high nibble first; the port is left as it was. R/W and RS
// change in a byte of their own before E rises (set-up 40 ns), and back
// only after E has fallen (hold 10 ns). restoreLater: the bytes that end the
// cycle wait in the transfer (readStatusIntoTransfer).
Cause ExpanderTransport::readCycle(bool rs, uint8_t *status, uint64_t (*riseNs)[2],
                                   bool restoreLater)
{
    if (restorePending_ || restoreLater) {
        flush();
    }
    uint8_t before = node_.latch();
    uint8_t released = static_cast<uint8_t>((before & ~(rsBit_ | eBit_)) | rwBit_ |
                                            (rs ? rsBit_ : 0));
    for (uint8_t bit : dataBits_) {
        released = static_cast<uint8_t>(released | bit);
    }
    // The first E pulse may find the port powered up again: E falls alone
    // first where the read's RS is low.
    const uint8_t lead = enableReleased();
    *status = 0;
    for (int nibble = 0; nibble < 2; nibble++) {
        uint8_t enabled = static_cast<uint8_t>(released | eBit_);
        bool timed = riseNs != nullptr && nibble == 0;
        uint8_t pins = 0;
        const uint8_t three[3] = {lead, released, enabled};
        bool led = nibble == 0 && lead != released;
        Cause cause = writeBytes(led ? three : three + 1, led ? 3 : 2,
                                 timed ? &(*riseNs)[0] : nullptr);
        if (timed) {
            (*riseNs)[1] = backend::nowNs();
        }
        if (!cause.failed()) {
            cause = node_.readPort(&pins);
        }
        if (cause.failed()) {
            // The port's copy as before the read, so that the next byte
            // written, whatever the port holds now, brings R/W low again.
            node_.assumeLatch(before);
            return cause;
        }
        for (int i = 3; i >= 0; i--) {
            *status = static_cast<uint8_t>(*status << 1 | ((pins & dataBits_[i]) != 0 ? 1 : 0));
        }
    }
    if (restoreLater) {
        queue_[queued_++] = released;
        restore_ = before;
        restorePending_ = true;
        return Cause{};
    }
    const uint8_t back[2] = {released, before};
    return writeBytes(back, 2, nullptr);
}

int ExpanderTransport::address() const
{
    return node_.address();
}

Cause ExpanderTransport::readPort(uint8_t *pins)
{
    if (restorePending_) {
        flush();
    }
    return node_.readPort(pins);
}

unsigned ExpanderTransport::failedTransfers() const
{
    return node_.failedTransfers();
}

void ExpanderTransport::begin()
{
    if (restorePending_) {
        flush();
    }
    queued_ = 0;
    rsKnown_ = true;
    lastRs_ = false;
    uint8_t port = node_.latch();
    uint8_t lead = enableReleased();
    uint8_t idle = static_cast<uint8_t>(port & ~ownBits_);
    if (!writesKnown_) {
        node_.writePort(&lead, 1);
        if (findWrites(port)) {
            return;
        }
        idle = static_cast<uint8_t>(node_.latch() & ~ownBits_);
        node_.writePort(&idle, 1);
        return;
    }
    const uint8_t bytes[2] = {lead, idle};
    writeBytes(bytes, 2, nullptr);
}

// Each nibble is the port with E high, then the same port with E low: the
// data must not change in the byte in which E falls (data set-up >= 80 ns
// before the edge). When RS changes, it gets a byte of its own first, as RS
// must be set up 40 ns before E rises.
void ExpanderTransport::queueNibble(bool rs, uint8_t nibble)
{
    uint8_t port = static_cast<uint8_t>(node_.latch() & ~ownBits_);
    if (restorePending_) {
        port = static_cast<uint8_t>(restore_ & ~ownBits_);
    } else if (queued_ > 0) {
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
    // After a read the set-up byte also brings R/W low again.
    bool setUp = !rsKnown_ || rs != lastRs_ || restorePending_;
    if (queued_ + 3 > sizeof queue_) {
        flush();
    }
    restorePending_ = false;
    if (setUp) {
        queue_[queued_++] = port;
    }
    queue_[queued_++] = static_cast<uint8_t>(port | eBit_);
    queue_[queued_++] = port;
    rsKnown_ = true;
    lastRs_ = rs;
}

void ExpanderTransport::queueByte(bool rs, uint8_t byte)
{
    queueNibble(rs, static_cast<uint8_t>(byte >> 4));
    queueNibble(rs, static_cast<uint8_t>(byte & 0x0F));
}

void ExpanderTransport::flush()
{
    if (restorePending_) {
        queue_[queued_++] = restore_;
        restorePending_ = false;
    }
    if (writes_ == Writes::SingleByte) {
        for (size_t i = 0; i < queued_; i++) {
            node_.writePort(&queue_[i], 1);
        }
    } else if (queued_ > 0) {
        node_.writePort(queue_, queued_);
    }
    queued_ = 0;
}

} // namespace platform
