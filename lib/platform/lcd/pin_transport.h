// The display on separate GPIO pins, driven one by one.
#ifndef PLATFORM_LCD_PIN_TRANSPORT_H
#define PLATFORM_LCD_PIN_TRANSPORT_H

#include <cstdint>

#include "platform/lcd/transport.h"

namespace platform {

class PinTransport : public LcdTransport {
public:
    // wiringPi pin numbers; d[0..3] carry D4..D7.
    PinTransport(int rs, int e, const int d[4]);

    void begin() override;
    void command(uint8_t byte) override { byteOut(false, byte); }
    void data(uint8_t byte) override { byteOut(true, byte); }
    void nibble(uint8_t nibble) override { strobe(false, nibble); }
    void flush() override {}

private:
    void byteOut(bool rs, uint8_t byte);
    void strobe(bool rs, uint8_t nibble);

    int rs_;
    int e_;
    int d_[4];
};

} // namespace platform

#endif
