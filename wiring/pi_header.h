// wiringPi pin numbers of the 40-pin header and the BCM GPIO lines behind
// them (boards from the Model B rev 2 on).
#ifndef WIRING_PI_HEADER_H
#define WIRING_PI_HEADER_H

namespace wiring {

// The BCM line of a wiringPi pin, or -1 when the pin is not on the header.
constexpr int bcmLine(int wiringPiPin)
{
    // wiringPi 17..20 were the P5 header of the Model B rev 2, on no 40-pin board.
    constexpr int table[32] = {17, 18, 27, 22, 23, 24, 25, 4,  2,  3,  8,  7,  10, 9,  11, 14,
                               15, -1, -1, -1, -1, 5,  6,  13, 19, 26, 12, 16, 20, 21, 0,  1};
    return wiringPiPin >= 0 && wiringPiPin < 32 ? table[wiringPiPin] : -1;
}

// The 40-pin header's pin number of a BCM line, or -1 when it has none.
constexpr int headerPin(int bcm)
{
    constexpr int table[28] = {27, 28, 3,  5,  7,  29, 31, 26, 24, 21, 19, 23, 32, 33,
                               8,  10, 36, 11, 12, 35, 38, 40, 15, 16, 18, 22, 37, 13};
    return bcm >= 0 && bcm < 28 ? table[bcm] : -1;
}

// The I2C bus the display's backpack is on, /dev/i2c-1: SDA and SCL on BCM
// lines 2 and 3 (header pins 3 and 5).
constexpr int I2C1_SDA_BCM = 2;
constexpr int I2C1_SCL_BCM = 3;

} // namespace wiring

#endif
