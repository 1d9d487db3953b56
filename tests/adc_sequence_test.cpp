// The converter exchange as the pins see it, call by call, with the levels
// that digitalRead returns scripted.
#include <gtest/gtest.h>

#include <wiringPi.h>

#include "src/ADC0832.h"
#include "recording_backend.h"

namespace {

constexpr int CS = 3, DIO = 4, CLK = 5;

Call mode(int pin, int m) { return {"pinMode", pin, m}; }
Call write(int pin, int v) { return {"digitalWrite", pin, v}; }
Call wait() { return {"delayMicroseconds", -1, 2}; }

// The exchange as the converter's data sheet needs it: three command bits
// latched on rising edges, eight samples after falling edges, eight more with
// the first taken before any further edge, then deselect.
std::vector<Call> expectedExchange(const std::vector<int> &samples)
{
    std::vector<Call> calls = {
        mode(DIO, OUTPUT), write(CS, LOW),   write(CLK, LOW),
        write(DIO, HIGH),  wait(),           write(CLK, HIGH), wait(), write(CLK, LOW), // start
        write(DIO, HIGH),  wait(),           write(CLK, HIGH), wait(), write(CLK, LOW), // SGL
        write(DIO, LOW),   wait(),           write(CLK, HIGH), write(DIO, HIGH),        // ODD
        wait(),            write(CLK, LOW),  write(DIO, HIGH), wait(),
    };
    for (int k = 0; k < 8; k++) {
        for (const Call &c : {write(CLK, HIGH), wait(), write(CLK, LOW), wait(), mode(DIO, INPUT),
                              Call{"digitalRead", DIO, samples[k]}}) {
            calls.push_back(c);
        }
    }
    for (int i = 0; i < 8; i++) {
        for (const Call &c : {Call{"digitalRead", DIO, samples[8 + i]}, write(CLK, HIGH), wait(),
                              write(CLK, LOW), wait()}) {
            calls.push_back(c);
        }
    }
    calls.push_back(write(CS, HIGH));
    calls.push_back(mode(DIO, OUTPUT));
    return calls;
}

class AdcSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(wiringPiSetup(), 0);
        recording() = Recording{};
    }

    // Runs one read with these samples; returns the calls it made.
    std::vector<Call> read(const std::vector<int> &samples, uint8_t *code, bool *agreed)
    {
        recording() = Recording{};
        recording().reads = samples;
        *agreed = ADC0832_Read(code);
        return recording().calls;
    }
};

TEST_F(AdcSequence, InitDeselectsTheConverterThenMakesChipSelectAndClockOutputs)
{
    ADC0832_Init();
    EXPECT_EQ(recording().calls,
              (std::vector<Call>{write(CS, HIGH), mode(CS, OUTPUT), mode(CLK, OUTPUT)}));
}

// The read against the converter's data sheet, from the calls as the pins
// see them: chip select low around the whole exchange; 19 clock pulses; the
// command (start 1, SGL 1, ODD 0) on DI at the first three rising edges,
// each bit set at least one wait before its edge; sixteen samples, each
// taken with the line an input, the clock low and at least one wait after
// the falling edge it follows (DO is valid within 1.5 us of it).
TEST_F(AdcSequence, ReadKeepsTheConvertersRules)
{
    std::vector<int> samples = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1};
    uint8_t code = 0;
    bool agreed = false;
    std::vector<Call> calls = read(samples, &code, &agreed);
    int cs = HIGH, clk = LOW, dioMode = OUTPUT, dio = LOW;
    bool waitedSinceDi = false, waitedSinceFall = false, deselected = false;
    int rises = 0, falls = 0, sampled = 0;
    std::vector<int> command;
    for (const Call &c : calls) {
        if (c.name == "delayMicroseconds") {
            waitedSinceDi = waitedSinceFall = true;
        } else if (c.name == "pinMode" && c.pin == DIO) {
            dioMode = c.value;
        } else if (c.name == "digitalWrite" && c.pin == CS) {
            EXPECT_TRUE(c.value == LOW || sampled == 16) << "deselected before the answer is in";
            deselected = c.value == HIGH && cs == LOW;
            cs = c.value;
        } else if (c.name == "digitalWrite" && c.pin == DIO) {
            dio = c.value;
            waitedSinceDi = false;
        } else if (c.name == "digitalWrite" && c.pin == CLK) {
            if (c.value == HIGH && clk == LOW) {
                rises++;
                EXPECT_EQ(cs, LOW) << "a clock pulse with the converter deselected";
                if (rises <= 3) {
                    EXPECT_EQ(dioMode, OUTPUT) << "command bit " << rises << " not driven";
                    EXPECT_TRUE(waitedSinceDi) << "DI set up too late for rising edge " << rises;
                    command.push_back(dio);
                }
            } else if (c.value == LOW && clk == HIGH) {
                falls++;
                waitedSinceFall = false;
            }
            clk = c.value;
        } else if (c.name == "digitalRead" && c.pin == DIO) {
            sampled++;
            EXPECT_EQ(dioMode, INPUT) << "sample " << sampled << " of a line the host drives";
            EXPECT_EQ(clk, LOW) << "sample " << sampled << " with the clock high";
            EXPECT_GE(falls, 4) << "sample " << sampled << " before DO puts out B7";
            EXPECT_TRUE(waitedSinceFall) << "sample " << sampled << " too soon after its edge";
        }
    }
    EXPECT_EQ(rises, 19);
    EXPECT_EQ(command, (std::vector<int>{HIGH, HIGH, LOW}));
    EXPECT_EQ(sampled, 16);
    EXPECT_TRUE(deselected) << "chip select never rose after the exchange";
    EXPECT_EQ(dioMode, OUTPUT) << "the line is left as the next command needs it";
}

TEST_F(AdcSequence, EveryReadIsTheSameExchangeWhateverItSamples)
{
    std::vector<int> agreeing(16, 1);
    std::vector<int> disagreeing = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    uint8_t code = 0;
    bool agreed = false;
    ADC0832_Init();
    std::vector<Call> first = read(agreeing, &code, &agreed);
    std::vector<Call> failed = read(disagreeing, &code, &agreed);
    std::vector<Call> later = read(agreeing, &code, &agreed);
    EXPECT_EQ(first, expectedExchange(agreeing));
    EXPECT_EQ(failed, expectedExchange(disagreeing));
    EXPECT_EQ(later, first);
}

// Call 22 raises the clock for the first answer bit, 23 is its wait, 24 lets
// it fall; 25 and 26 are in the low half that follows (see expectedExchange).
TEST_F(AdcSequence, PulseHeldHighTooLongFailsTheReadAndALongLowHalfDoesNot)
{
    std::vector<int> samples = {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1};
    struct Stall {
        size_t after;
        uint64_t us;
        bool agreed;
    };
    for (const Stall &s : {Stall{22, 40, true}, Stall{22, 200, false}, Stall{23, 100, false},
                           Stall{25, 5000, true}, Stall{26, 5000, true}}) {
        recording() = Recording{};
        recording().reads = samples;
        recording().stallAfter = s.after;
        recording().stallNs = s.us * 1000;
        uint8_t code = 99;
        EXPECT_EQ(ADC0832_Read(&code), s.agreed) << "stall of " << s.us << " us after call "
                                                 << s.after;
        EXPECT_EQ(code, s.agreed ? 178 : 0);
        EXPECT_EQ(recording().calls, expectedExchange(samples)) << "the exchange is the same";
    }
}

struct SampleCase {
    const char *name;
    std::vector<int> samples; // first phase B7..B0, then second phase B0..B7
    uint8_t code;
    bool agreed;
};

void PrintTo(const SampleCase &c, std::ostream *os)
{
    *os << c.name;
}


class AdcSamples : public AdcSequence, public ::testing::WithParamInterface<SampleCase> {};

TEST_P(AdcSamples, ResultFollowsTheTwoCopies)
{
    const SampleCase &c = GetParam();
    uint8_t code = 99;
    bool agreed = !c.agreed;
    read(c.samples, &code, &agreed);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(agreed, c.agreed);

    recording() = Recording{};
    recording().reads = c.samples;
    EXPECT_EQ(get_ADC_Result(), c.code);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AdcSamples,
    ::testing::Values(
        SampleCase{"AllLowIsZero", std::vector<int>(16, 0), 0, true},
        SampleCase{"AllHighIs255", std::vector<int>(16, 1), 255, true},
        SampleCase{"WorkedExample178",
                   {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1}, 178, true},
        SampleCase{"LastSampleWrongFails",
                   {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 0}, 0, false},
        SampleCase{"B0ChangedBetweenTheCopiesFails",
                   {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 0, false},
        SampleCase{"OneFlippedBitInTheFirstCopyFails",
                   {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1}, 0, false},
        SampleCase{"Code1", {0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 1, true}),
    [](const ::testing::TestParamInfo<SampleCase> &info) { return info.param.name; });

} // namespace
