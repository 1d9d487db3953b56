/*
 * Holds a latch that bus writes set, telling the listener only of real changes, and answers reads
 * with the latch minus the pins the listener pulls low.
 */
#include "board/chips/pcf8574.h"

namespace board {

uint8_t Pcf8574::pins(uint64_t t) const
{
    uint8_t low = listener_ != nullptr ? listener_->pulledLow(t) : 0;
    return static_cast<uint8_t>(state_.latch & ~low);
}

bool Pcf8574::start(bool read, uint64_t t)
{
    (void)read;
    (void)t;
    // write() needs this reset to recognise a first byte for the Ti variant.
    bytesInWrite_ = 0;
    return true;
}

bool Pcf8574::write(uint8_t byte, uint64_t t)
{
    bool takes = variant_ == Variant::Nxp || bytesInWrite_ == 0;
    bytesInWrite_++;
    if (takes && byte != state_.latch) {
        state_.latch = byte;
        if (listener_ != nullptr) {
            listener_->portChanged(byte, t);
        }
    }
    return true;
}

uint8_t Pcf8574::read(uint64_t t)
{
    return pins(t);
}

void Pcf8574::stop(uint64_t t)
{
    (void)t;
}

} // namespace board
