// The ADC0832 model against its data sheet, driven edge by edge.
#include <gtest/gtest.h>

#include <vector>

#include "board/chips/adc0832.h"

namespace {

using board::Adc0832;
using board::Adc0832State;
using board::AnalogSource;
using board::Stats;

// Drives the converter's pins with a 6 us clock period at 50 % duty, DI
// changed 1 us before the rising edge, DO sampled 1.5 us after the falling.
class Host {
public:
    Host(double ch0Volts, double ch1Volts)
        : ch0_{AnalogSource::Kind::Fixed, ch0Volts}, ch1_{AnalogSource::Kind::Fixed, ch1Volts},
          adc_(state_, &ch0_, &ch1_, stats_)
    {
        adc_.setCs(true, t_);
        adc_.setClk(false, t_);
    }

    void select() { adc_.setCs(false, t_ += 1000); }
    void deselect() { adc_.setCs(true, t_ += 1000); }

    // One clock pulse with DI at `di` for its rising edge; returns DO after
    // the falling edge (-1 while DO is high impedance).
    int pulse(int di)
    {
        adc_.setDi(di != 0, t_ += 500);
        adc_.setClk(true, t_ += 1000);
        adc_.setClk(false, t_ += 3000);
        t_ += 1500;
        return adc_.outputDriven() ? adc_.sample(t_) : -1;
    }

    // Start bit, SGL/DIF, ODD/SIGN, then 16 pulses: DO after each of the 19.
    std::vector<int> exchange(int sgl, int odd)
    {
        std::vector<int> out = {pulse(1), pulse(sgl), pulse(odd)};
        for (int i = 0; i < 16; i++) {
            out.push_back(pulse(0));
        }
        return out;
    }

    Adc0832 &adc() { return adc_; }
    Stats &stats() { return stats_; }
    uint64_t &time() { return t_; }

private:
    AnalogSource ch0_, ch1_;
    Adc0832State state_{};
    Stats stats_{};
    Adc0832 adc_;
    uint64_t t_ = 0;
};

std::vector<int> bitsOf(uint8_t code)
{
    // Nothing during the start and SGL/DIF pulses, the leading 0, B7..B0,
    // B1..B7, then low for the 19th pulse.
    std::vector<int> bits = {-1, -1, 0};
    for (int b = 7; b >= 0; b--) {
        bits.push_back((code >> b) & 1);
    }
    for (int b = 1; b <= 7; b++) {
        bits.push_back((code >> b) & 1);
    }
    bits.push_back(0);
    return bits;
}

TEST(Adc0832Model, AnswersLeadingZeroThenMsbFirstThenLsbFirstSharingB0)
{
    Host host(178 * 5.0 / 256, 0);
    host.select();
    EXPECT_EQ(host.exchange(1, 0), bitsOf(178));
    EXPECT_EQ(host.stats().conversions, 1u);
    EXPECT_EQ(host.stats().adcTimingViolations, 0u);
    // DO stays low until CS rises, then floats.
    EXPECT_EQ(host.pulse(0), 0);
    host.deselect();
    EXPECT_FALSE(host.adc().outputDriven());
}

TEST(Adc0832Model, IgnoresLeadingZerosBeforeTheStartBit)
{
    Host host(1.0, 0);
    host.select();
    EXPECT_EQ(host.pulse(0), -1);
    EXPECT_EQ(host.pulse(0), -1);
    EXPECT_EQ(host.exchange(1, 0), bitsOf(Adc0832::codeFor(1.0)));
}

TEST(Adc0832Model, ChipSelectHighClearsAConversionHalfWayThrough)
{
    Host host(4.0, 0);
    host.select();
    host.pulse(1);
    host.pulse(1);
    host.pulse(0);
    host.pulse(0);
    host.pulse(0);
    host.deselect();
    EXPECT_FALSE(host.adc().outputDriven());
    host.select();
    // Without a new start bit nothing comes out ...
    EXPECT_EQ(host.pulse(0), -1);
    // ... and a new command converts afresh.
    EXPECT_EQ(host.exchange(1, 0), bitsOf(Adc0832::codeFor(4.0)));
}

struct ChannelCase {
    const char *name;
    int sgl, odd;
    double ch0, ch1;
    uint8_t code;
};

void PrintTo(const ChannelCase &c, std::ostream *os)
{
    *os << c.name;
}


class Adc0832Channels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(Adc0832Channels, CommandSelectsTheInput)
{
    const ChannelCase &c = GetParam();
    Host host(c.ch0, c.ch1);
    host.select();
    EXPECT_EQ(host.exchange(c.sgl, c.odd), bitsOf(c.code));
}

INSTANTIATE_TEST_SUITE_P(
    DataSheet, Adc0832Channels,
    ::testing::Values(ChannelCase{"Ch0SingleEnded", 1, 0, 2.5, 1.0, 128},
                      ChannelCase{"Ch1SingleEnded", 1, 1, 2.5, 1.0, 51},
                      ChannelCase{"Ch0MinusCh1", 0, 0, 2.5, 1.0, 77},
                      ChannelCase{"Ch1MinusCh0BelowZeroIsZero", 0, 1, 2.5, 1.0, 0}),
    [](const ::testing::TestParamInfo<ChannelCase> &info) { return info.param.name; });

TEST(Adc0832Model, CodeIsRatiometricWithHalfStepTransitions)
{
    EXPECT_EQ(Adc0832::codeFor(0.0), 0);
    EXPECT_EQ(Adc0832::codeFor(-0.1), 0);
    EXPECT_EQ(Adc0832::codeFor(0.5 * 5.0 / 256 - 1e-9), 0);
    EXPECT_EQ(Adc0832::codeFor(0.5 * 5.0 / 256 + 1e-9), 1);
    EXPECT_EQ(Adc0832::codeFor(200 * 5.0 / 256), 200);
    EXPECT_EQ(Adc0832::codeFor(5.0), 255);
}

TEST(Adc0832Model, CountsBrokenTimingRules)
{
    Host host(1.0, 0);
    host.select();
    host.pulse(1);
    // DI changes 50 ns after the rising edge that latched SGL/DIF: hold is 90 ns.
    host.adc().setDi(true, host.time() += 500);
    host.adc().setClk(true, host.time() += 1000);
    host.adc().setDi(false, host.time() += 50);
    EXPECT_EQ(host.stats().adcTimingViolations, 1u);
    // The clock held high for 80 us: the sample-and-hold droops beyond 60 us.
    host.adc().setClk(false, host.time() += 80000);
    EXPECT_GE(host.stats().adcTimingViolations, 2u);
}

TEST(Adc0832Model, SampleBeforeTheBitIsValidFindsThePreviousBit)
{
    Host host(255 * 5.0 / 256, 0);
    host.select();
    host.pulse(1);
    host.pulse(1);
    host.pulse(0); // DO now drives the leading 0
    host.adc().setClk(true, host.time() += 1500);
    host.adc().setClk(false, host.time() += 3000); // B7 = 1 comes out
    EXPECT_FALSE(host.adc().sample(host.time() + 500)); // MSB-first bits need 1.5 us
    EXPECT_EQ(host.stats().adcTimingViolations, 1u);
    EXPECT_TRUE(host.adc().sample(host.time() + 1500));
}

} // namespace
