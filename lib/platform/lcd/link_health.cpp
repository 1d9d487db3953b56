#include "platform/lcd/link_health.h"

#include <algorithm>

#include "platform/lcd/expander_transport.h"

namespace platform {

namespace {

// A cell that the program's own writes never repair (noise, a loose wire, a
// glitch) is repaired by drawing the whole display again this often. The
// check comes with the program's next write; the voltmeter writes every
// 100 ms, so every cell comes round within 1.89 + 0.1 = 1.99 s.
constexpr uint64_t REDRAW_ALL_NS = 1890ull * 1000 * 1000;
// While nothing is sent, the port is read this often to notice a module that
// lost power: with the program's next write at most 100 ms later, it is set
// up again within a second of power returning. A read is one 200 us
// transaction at 100 kHz: 0.02 % of the bus.
constexpr uint64_t PROBE_NS = 850ull * 1000 * 1000;
// Bytes closer together than this belong to one update of the program's (a
// whole row takes under 10 ms at 100 kHz), so only the first byte of an
// update pays for a port read, and a steady reading pays for none.
constexpr uint64_t QUIET_NS = 20ull * 1000 * 1000;

} // namespace

LinkHealth::LinkHealth(ExpanderTransport *expander, uint8_t eBit)
    : expander_(expander), eBit_(eBit), failedSeen_(expander != nullptr ? expander->failedTransfers() : 0)
{
}

void LinkHealth::start(uint64_t now)
{
    lost_ = false;
    nextRedrawNs_ = now + REDRAW_ALL_NS;
    if (nextProbeNs_ == 0) {
        nextProbeNs_ = now + PROBE_NS;
    }
}

bool LinkHealth::failedSinceLastLook()
{
    if (expander_ == nullptr) {
        return false;
    }
    unsigned failed = expander_->failedTransfers();
    bool any = failed != failedSeen_;
    failedSeen_ = failed;
    return any;
}

// The driver always leaves E low; an expander that powered up again holds
// every line high, E included.
bool LinkHealth::moduleWasReset()
{
    uint8_t pins = 0;
    return expander_ != nullptr && !expander_->readPort(&pins).failed() && (pins & eBit_) != 0;
}

LinkHealth::Upkeep LinkHealth::beforeWrite(uint64_t now)
{
    if (failedSinceLastLook()) {
        lost_ = true;
    }
    if (lost_) {
        return Upkeep::Recover;
    }
    if (now >= nextRedrawNs_) {
        nextRedrawNs_ = now + REDRAW_ALL_NS;
        nextProbeNs_ = now + PROBE_NS;
        lastLookNs_ = now;
        return Upkeep::Redraw;
    }
    if (now >= nextProbeNs_ && lookFindsTrouble(now)) {
        return Upkeep::Recover;
    }
    return Upkeep::Nothing;
}

bool LinkHealth::lookFindsTrouble(uint64_t now)
{
    nextProbeNs_ = now + PROBE_NS;
    lastLookNs_ = now;
    return moduleWasReset() || failedSinceLastLook();
}

bool LinkHealth::resetAfterQuiet(uint64_t now, uint64_t lastByteNs)
{
    if (now - std::max(lastByteNs, lastLookNs_) <= QUIET_NS) {
        return false;
    }
    lastLookNs_ = now;
    return moduleWasReset();
}

} // namespace platform
