// The health of the link to a display module behind an expander: it notices
// transfers that failed (the module lost power, or its cable) and a module
// that came back from a power loss while nothing was sent to it, and says
// when the whole display is due to be drawn again. It sends nothing but its
// one-byte probes; the display carries out what it decides.
#ifndef PLATFORM_LCD_LINK_HEALTH_H
#define PLATFORM_LCD_LINK_HEALTH_H

#include <cstdint>

namespace platform {

class ExpanderTransport;

class LinkHealth {
public:
    enum class Upkeep { Nothing, Recover, Redraw };

    // expander: the display's transport through an expander, or null for a
    // display on direct pins, whose link cannot fail unseen. eBit: the port
    // bit of E, which the driver always leaves low and a freshly powered
    // expander holds high.
    LinkHealth(ExpanderTransport *expander, uint8_t eBit);

    // The display was set up (or set up again) at now.
    void start(uint64_t now);
    // Before each write call of the program: whether the module must be set
    // up again, or the periodic redraw is due (then counted as done, and as a
    // look at the module: the display reads the controller back, or calls
    // lookFindsTrouble(), before it draws).
    Upkeep beforeWrite(uint64_t now);
    // A look at the module now, as the probe makes: whether the port shows
    // that it was reset, or the read failed.
    bool lookFindsTrouble(uint64_t now);
    // Before the first byte after a quiet spell: whether the module shows
    // that it was reset meanwhile.
    bool resetAfterQuiet(uint64_t now, uint64_t lastByteNs);
    // Whether a transfer failed since the last look.
    bool failedSinceLastLook();
    // A set-up again did not get through: try again at the next write call.
    void stillLost() { lost_ = true; }

private:
    bool moduleWasReset();

    ExpanderTransport *expander_;
    uint8_t eBit_;
    unsigned failedSeen_ = 0;
    bool lost_ = false;
    uint64_t nextRedrawNs_ = 0;
    uint64_t nextProbeNs_ = 0;
    uint64_t lastLookNs_ = 0;
};

} // namespace platform

#endif
