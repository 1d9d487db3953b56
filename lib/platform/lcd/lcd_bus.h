// How bytes reach an HD44780 in 4-bit mode: through a PCF8574 backpack (one
// I2C transaction carries whole nibbles with RS, data and E together) or on
// separate pins driven one by one.
#ifndef PLATFORM_LCD_BUS_H
#define PLATFORM_LCD_BUS_H

#include <cstddef>
#include <cstdint>

namespace platform {

class Pcf8574Node;

class LcdBus {
public:
    virtual ~LcdBus() = default;
    // Drives E and RS low and the data lines to a known level.
    virtual void begin() = 0;
    // One nibble on D7..D4 with RS low, outside the 4-bit byte rhythm. With
    // sendNow false it goes out with the next transfer (the bus then covers
    // the 37 us of each).
    virtual void writeNibble(uint8_t nibble, bool sendNow = true) = 0;
    // One byte as two nibbles, high first, each latched by its own E pulse.
    // With sendNow false it goes out with the next transfer.
    virtual void writeByte(bool rs, uint8_t byte, bool sendNow = true) = 0;
    // Sends what is queued (burst writes).
    virtual void flush() {}
    // The least time that the transport itself spends between the start of a
    // transfer and the first falling E edge in it. A wait for the
    // controller's execution time that this already covers is not slept.
    virtual uint64_t strobeLeadNs() const = 0;
    // Whether a transfer failed since the last call.
    virtual bool takeFailure() = 0;
    // Whether the module shows that it was reset since the driver last wrote
    // to it (it lost power and came back while nothing was sent).
    virtual bool moduleWasReset() { return false; }
};

// How many expander bytes go in one I2C transaction.
enum class I2cStyle {
    // One byte a transaction: what every PCF8574 takes, TI's parts included,
    // whose data sheet promises only the first byte of a write.
    PerExpanderByte = 1,
    // One display byte (4 or 5 expander bytes) a transaction.
    PerDisplayByte = 2,
    // A whole update in one transaction: NXP's parts take every byte.
    Burst = 3,
};

class ExpanderLcdBus : public LcdBus {
public:
    // rs, e and d[0..3] (D4..D7) are bit numbers of the expander port.
    ExpanderLcdBus(Pcf8574Node &node, int rs, int e, const int d[4], I2cStyle style);
    void begin() override;
    void writeNibble(uint8_t nibble, bool sendNow) override;
    void writeByte(bool rs, uint8_t byte, bool sendNow) override;
    void flush() override;
    uint64_t strobeLeadNs() const override;
    bool takeFailure() override;
    bool moduleWasReset() override;

private:
    void queueNibble(bool rs, uint8_t nibble);
    void send();

    Pcf8574Node &node_;
    uint8_t rsBit_;
    uint8_t eBit_;
    uint8_t dataBits_[4];
    uint8_t ownBits_;
    I2cStyle style_;
    bool rsKnown_ = false;
    bool lastRs_ = false;
    unsigned failedSeen_;
    uint8_t queue_[128] = {};
    size_t queued_ = 0;
};

class PinLcdBus : public LcdBus {
public:
    PinLcdBus(int rs, int e, const int d[4]);
    void begin() override;
    void writeNibble(uint8_t nibble, bool sendNow) override;
    void writeByte(bool rs, uint8_t byte, bool sendNow) override;
    uint64_t strobeLeadNs() const override { return 0; }
    bool takeFailure() override { return false; }

private:
    void strobe(bool rs, uint8_t nibble);

    int rs_;
    int e_;
    int d_[4];
};

} // namespace platform

#endif
