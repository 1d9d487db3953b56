// PCF8574 model: an 8-bit quasi-bidirectional port on I2C. A 0 in the latch
// sinks the pin hard; a 1 is a weak pull-up that an outside driver can pull
// low, and a read returns the pin levels, not the latch. The latch is all
// ones at power-on.
#ifndef BOARD_PCF8574_H
#define BOARD_PCF8574_H

#include <cstdint>

#include "board/i2c_bus.h"

namespace board {

struct Pcf8574State {
    uint8_t latch = 0xFF;
};

// What hangs on the port: it sees the latch change and may pull pins low.
class PortListener {
public:
    virtual ~PortListener() = default;
    virtual void portChanged(uint8_t latch, uint64_t t) = 0;
    // Pins that the outside pulls low while the latch holds them high.
    virtual uint8_t pulledLow(uint64_t t) = 0;
};

class Pcf8574 : public I2cTarget {
public:
    // NXP's part takes every acknowledged data byte of a write into the
    // latch; TI's takes the first and ignores the rest (SCPS068: "If other
    // data bytes are sent from the controller, following the acknowledge,
    // they are ignored by this device").
    enum class Variant { Nxp, Ti };

    Pcf8574(Pcf8574State &state, Variant variant, PortListener *listener)
        : state_(state), variant_(variant), listener_(listener)
    {
    }

    uint8_t latch() const { return state_.latch; }
    uint8_t pins(uint64_t t) const;

    bool start(bool read, uint64_t t) override;
    bool write(uint8_t byte, uint64_t t) override;
    uint8_t read(uint64_t t) override;
    void stop(uint64_t t) override;

private:
    Pcf8574State &state_;
    Variant variant_;
    PortListener *listener_;
    unsigned bytesInWrite_ = 0;
};

} // namespace board

#endif
