// How bytes reach an HD44780 in 4-bit mode: the verbs the command layer
// uses. Each verb queues; flush() ends the transfer (one I2C transaction
// through an expander). On direct pins a verb is carried out at once.
#ifndef PLATFORM_LCD_TRANSPORT_H
#define PLATFORM_LCD_TRANSPORT_H

#include <cstdint>

namespace platform {

class LcdTransport {
public:
    // strobeLeadNs: the least time the transport itself spends between the
    // start of a transfer and the first falling E edge in it; a wait for the
    // controller's execution time that this covers is not slept.
    // strobeSpacingNs: the least time between two falling E edges of verbs
    // queued in one transfer; a wait that this covers needs no transfer of
    // its own (0 where verbs are carried out at once).
    LcdTransport(uint64_t strobeLeadNs, uint64_t strobeSpacingNs)
        : strobeLeadNs_(strobeLeadNs), strobeSpacingNs_(strobeSpacingNs)
    {
    }
    virtual ~LcdTransport() = default;
    LcdTransport(const LcdTransport &) = delete;
    LcdTransport &operator=(const LcdTransport &) = delete;

    // Drives E and RS low and the data lines to a known level, at once.
    virtual void begin() = 0;
    // A byte with RS low (an instruction) or high (data): two nibbles, high
    // first, each latched by its own E pulse.
    virtual void command(uint8_t byte) = 0;
    virtual void data(uint8_t byte) = 0;
    // One nibble on D7..D4 with RS low, outside the 4-bit byte rhythm: the
    // initialisation's function sets.
    virtual void nibble(uint8_t nibble) = 0;
    virtual void flush() = 0;

    uint64_t strobeLeadNs() const { return strobeLeadNs_; }
    uint64_t strobeSpacingNs() const { return strobeSpacingNs_; }

private:
    uint64_t strobeLeadNs_;
    uint64_t strobeSpacingNs_;
};

} // namespace platform

#endif
