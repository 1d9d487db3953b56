// The display behind a PCF8574 backpack: each nibble is whole port bytes
// with RS, data and E set together.
#ifndef PLATFORM_LCD_EXPANDER_TRANSPORT_H
#define PLATFORM_LCD_EXPANDER_TRANSPORT_H

#include <cstddef>
#include <cstdint>

#include "platform/cause.h"
#include "platform/lcd/transport.h"

namespace platform {

class Pcf8574Node;

class ExpanderTransport : public LcdTransport {
public:
    // How a transfer goes on the bus. NXP's part (and its clones) takes
    // every byte of a write; TI's takes the first and ignores the rest
    // (SCPS068: "If other data bytes are sent from the controller, following
    // the acknowledge, they are ignored by this device").
    enum class Writes { MultiByte, SingleByte };

    // rs, e and d[0..3] (D4..D7) are bit numbers of the expander port.
    ExpanderTransport(Pcf8574Node &node, int rs, int e, const int d[4]);

    void begin() override;
    void command(uint8_t byte) override { queueByte(false, byte); }
    void data(uint8_t byte) override { queueByte(true, byte); }
    void nibble(uint8_t nibble) override { queueNibble(false, nibble); }
    void flush() override;

    // Whether a controller answers behind the expander: its busy flag and
    // address counter read with R/W high, on the usual backpack's wiring
    // (R/W on P1, between RS on P0 and E on P2). A backpack without a
    // controller reads 0xFF, the expander's pull-ups, which no controller
    // gives (its counter never passes 0x67). True when it cannot tell:
    // another wiring, or a bus that failed (the link's health sees that).
    bool controllerAnswers();
    // The controller's busy flag (bit 7) and address counter, read with R/W
    // high: RS low, the data lines released, two E pulses; the port is left
    // as it was. *riseNs, when asked for, gets the times before and after the
    // write that raised E for the first nibble: the status is of that moment.
    Cause readStatus(uint8_t *status, uint64_t (*riseNs)[2] = nullptr);
    // The same read as the start of a transfer: the port's return to how it
    // was goes out with the bytes queued next (E low with R/W still high in a
    // byte of its own, then R/W low in the first nibble's set-up byte), or
    // by itself at flush(). Saves a transaction and a byte on the redraw.
    Cause readStatusIntoTransfer(uint8_t *status);
    // The byte at the controller's address counter, read the same way with
    // RS high; the counter moves on by one, as after a write.
    Cause readData(uint8_t *byte);
    int address() const;
    // Whether the controller can be read back: R/W on the usual backpack's pin.
    bool canReadBack() const { return rwBit_ != 0; }

    Writes writes() const { return writes_; }
    // The port's pin levels, and the transfers that failed so far: what the
    // link's health watches.
    Cause readPort(uint8_t *pins);
    unsigned failedTransfers() const;
    uint8_t enableBit() const { return eBit_; }

private:
    Cause readCycle(bool rs, uint8_t *byte, uint64_t (*riseNs)[2], bool restoreLater);
    Cause writeBytes(const uint8_t *bytes, size_t count, uint64_t *beforeLast);
    uint8_t enableReleased() const;
    bool findWrites(uint8_t port);
    void queueByte(bool rs, uint8_t byte);
    void queueNibble(bool rs, uint8_t nibble);

    Pcf8574Node &node_;
    uint8_t rsBit_;
    uint8_t eBit_;
    uint8_t dataBits_[4];
    uint8_t rwBit_;
    uint8_t ownBits_;
    Writes writes_ = Writes::MultiByte;
    bool writesKnown_ = false;
    bool rsKnown_ = false;
    bool lastRs_ = false;
    bool restorePending_ = false; // a read left R/W high; restore_ is the port to return to
    uint8_t restore_ = 0;
    uint8_t queue_[256] = {}; // the whole display drawn again fits one transfer
    size_t queued_ = 0;
};

} // namespace platform

#endif
