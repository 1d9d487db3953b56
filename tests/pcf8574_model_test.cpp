// The PCF8574 model and the I2C bus it sits on.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "board/i2c_bus.h"
#include "board/chips/pcf8574.h"

namespace {

using board::Clock;
using board::ClockKind;
using board::I2cBus;
using board::Pcf8574;
using board::Pcf8574State;
using board::Stats;

// Stands in for whatever is wired to the expander's pins: seen collects in order the latch values
// the chip reports, and low is the mask of pins held down from outside.
struct Port : board::PortListener {
    std::vector<uint8_t> seen;
    uint8_t low = 0;
    void portChanged(uint8_t latch, uint64_t) override { seen.push_back(latch); }
    uint8_t pulledLow(uint64_t) override { return low; }
};

class Expander : public ::testing::Test {
protected:
    // Declared before the clock, which is built on it and moves it forward: members are
    // initialised in declaration order.
    uint64_t now = 0;
    Stats stats{};
    Clock clock{ClockKind::Virtual, now};
    I2cBus bus{clock, stats};
    Pcf8574State state{};
    Port port;
};

TEST_F(Expander, PowersOnWithEveryLineHighAndReadsPinLevelsNotTheLatch)
{
    Pcf8574 chip(state, Pcf8574::Variant::Nxp, &port);
    bus.attach(0x27, &chip);
    EXPECT_EQ(chip.latch(), 0xFF);
    // With the latch at 0xFF, the read gives 0xFF & ~0xF0 = 0x0F, while the latch itself stays
    // 0xFF.
    port.low = 0xF0; // something outside pulls the upper pins low
    uint8_t pins = 0;
    ASSERT_EQ(bus.read(0x27, &pins, 1), 0);
    EXPECT_EQ(pins, 0x0F);
    EXPECT_EQ(chip.latch(), 0xFF);
}

TEST_F(Expander, NothingAtTheAddressIsNotAcknowledged)
{
    Pcf8574 chip(state, Pcf8574::Variant::Nxp, &port);
    bus.attach(0x27, &chip);
    uint8_t byte = 0;
    // Neither address has a chip, so a write and a read each count one NAK, and the chip at 0x27
    // reports no change.
    EXPECT_EQ(bus.write(0x3F, &byte, 1), -ENXIO);
    EXPECT_EQ(bus.read(0x20, &byte, 1), -ENXIO);
    EXPECT_EQ(stats.i2cNaks, 2u);
    EXPECT_TRUE(port.seen.empty());
}

TEST_F(Expander, NxpTakesEveryByteOfAWriteTiOnlyTheFirst)
{
    const uint8_t bytes[3] = {0x01, 0x02, 0x03};
    Pcf8574 nxp(state, Pcf8574::Variant::Nxp, &port);
    bus.attach(0x27, &nxp);
    ASSERT_EQ(bus.write(0x27, bytes, 3), 0);
    EXPECT_EQ(port.seen, (std::vector<uint8_t>{0x01, 0x02, 0x03}));

    // The second chip has its own state and port, so what the first one recorded cannot mix with
    // it.
    Pcf8574State tiState{};
    Port tiPort;
    Pcf8574 ti(tiState, Pcf8574::Variant::Ti, &tiPort);
    bus.attach(0x26, &ti);
    ASSERT_EQ(bus.write(0x26, bytes, 3), 0);
    EXPECT_EQ(tiPort.seen, (std::vector<uint8_t>{0x01}));
}

TEST_F(Expander, TransactionSpendsItsWireTimeAt100kHz)
{
    Pcf8574 chip(state, Pcf8574::Variant::Nxp, &port);
    bus.attach(0x27, &chip);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(bus.write(0x27, bytes, 4), 0);
    // (11 + 9 * 4) clocks of 10 us, then the bus free time.
    EXPECT_EQ(stats.i2cWireNs, 470000u);
    // Device time also includes the bus free time, which the wire-time counter leaves out: (11 +
    // 36) * 10 us = 470 us is the wire's share.
    EXPECT_EQ(now, 470000u + I2cBus::BUS_FREE_NS);
    EXPECT_EQ(stats.i2cBytes, 4u);
    EXPECT_EQ(stats.i2cTransactions, 1u);
}

} // namespace
