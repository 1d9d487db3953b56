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

// Each of the data sheet's timing rules, broken once in an otherwise good
// exchange, is counted once: the model is the referee of every other test.
// Each case starts 1.5 us before a rising edge would keep the 6 us period
// of the pulse before it; a rule is judged at the edge that ends a period.
struct BrokenRule {
    const char *name;
    void (*act)(Host &host);
};

void PrintTo(const BrokenRule &c, std::ostream *os)
{
    *os << c.name;
}

class Adc0832Rules : public ::testing::TestWithParam<BrokenRule> {};

TEST_P(Adc0832Rules, BrokenOnceIsCountedOnce)
{
    Host host(1.0, 0);
    host.select();
    host.pulse(1);
    ASSERT_EQ(host.stats().adcTimingViolations, 0u);
    GetParam().act(host);
    EXPECT_EQ(host.stats().adcTimingViolations, 1u);
}

// A rising edge at +rise ns, the fall high ns later; the time then stands at
// the fall.
void clockPulse(Host &h, uint64_t rise, uint64_t high)
{
    h.adc().setClk(true, h.time() += rise);
    h.adc().setClk(false, h.time() += high);
}

INSTANTIATE_TEST_SUITE_P(
    DataSheet, Adc0832Rules,
    ::testing::Values(
        // 500 kHz: 2 us from rise to rise, half of it high, against 2.5 us.
        BrokenRule{"ClockFasterThan400kHz",
                   [](Host &h) {
                       clockPulse(h, 1500, 1000);
                       clockPulse(h, 1000, 1000);
                   }},
        // Slower than 10 kHz: 120 us from rise to rise, 50 us of it high.
        BrokenRule{"ClockSlowerThan10kHz",
                   [](Host &h) {
                       clockPulse(h, 1500, 50000);
                       clockPulse(h, 70000, 3000);
                   }},
        // 20 % high in a 6 us period: the duty cycle is 40 to 60 %.
        BrokenRule{"DutyCycleOutside40To60Percent",
                   [](Host &h) {
                       clockPulse(h, 1500, 1200);
                       clockPulse(h, 4800, 3000);
                   }},
        // DI changed 100 ns before the rising edge that latches it: 250 ns.
        BrokenRule{"DiSetUpShorterThan250ns",
                   [](Host &h) {
                       h.adc().setDi(false, h.time() += 1400); // DI stood high
                       clockPulse(h, 100, 3000);
                   }},
        // DI changed 50 ns after the rising edge that latched it: 90 ns.
        BrokenRule{"DiHoldShorterThan90ns",
                   [](Host &h) {
                       h.adc().setClk(true, h.time() += 1500);
                       h.adc().setDi(false, h.time() += 50);
                       h.adc().setClk(false, h.time() += 2950);
                   }}),
    [](const ::testing::TestParamInfo<BrokenRule> &info) { return std::string(info.param.name); });

// A clock held high past 60 us at the falling edge that puts out B4: the held
// sample has sagged, B4 and every bit after it come out low in both copies,
// the bits already out stand.
TEST(Adc0832Model, DroopClearsTheBitsStillToBeDecided)
{
    Host host(255 * 5.0 / 256, 0);
    host.select();
    std::vector<int> out = {host.pulse(1), host.pulse(1), host.pulse(0)};
    for (int i = 0; i < 16; i++) {
        if (i == 3) { // the pulse whose falling edge puts out B4
            host.adc().setClk(true, host.time() += 1000);
            host.adc().setClk(false, host.time() += 80000);
            host.time() += 1500;
            out.push_back(host.adc().sample(host.time()) ? 1 : 0);
        } else {
            out.push_back(host.pulse(0));
        }
    }
    EXPECT_EQ(host.stats().droops, 1u);
    EXPECT_EQ(out, bitsOf(0xE0)) << "B7 B6 B5 out before the droop; the rest low";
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
