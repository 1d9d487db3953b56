// The board tool's option parser against random command lines: it must
// accept or refuse each with a message, never crash or hang, and what it
// accepts must reach the program unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "board/config.h"
#include "wiring/wiring.h"
#include "board/faults.h"
#include "tools/run_options.h"

namespace {

std::string randomWord(std::mt19937 &random)
{
    static const std::vector<std::string> words = {
        "--state", "--volts", "--code", "--sweep", "--sweep=", "--clock", "--cycles", "--fault",
        "--gpio-call-ns", "--lcd-osc-khz", "--expander", "--no-draw", "--", "-", "=", ":",
        "virtual", "real", "nxp", "ti", "no-gpio", "no-display", "stuck-low", "stuck-high",
        "bad-read=", "bit-errors=", "pause-in-read=", "display-power-cycle=", "display-glitch=",
        "nak-burst=", "kill-in-read=", "0", "1", "255", "256", "-1", "5.0", "5.01", "1e308",
        "nan", "inf", "0x10", "18446744073709551616", "3:", ":4", "1:2:3", "", " ", "\x1f"};
    std::string word = words[random() % words.size()];
    // Glue on a random tail now and then: numbers, separators, bytes.
    int tail = static_cast<int>(random() % 4);
    for (int i = 0; i < tail; i++) {
        const char pieces[] = "0123456789.:=-eE+x \x01\xff";
        word += pieces[random() % (sizeof pieces - 1)];
    }
    return word;
}

TEST(OptionParser, RandomCommandLinesAreAcceptedOrRefusedWithAMessage)
{
    std::mt19937 random(7);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20000; i++) {
        std::vector<std::string> args;
        int n = static_cast<int>(random() % 7);
        for (int k = 0; k < n; k++) {
            args.push_back(randomWord(random));
        }
        board::Config config;
        std::string error;
        if (tools::parseRunOptions(args, &config, &error)) {
            accepted++;
            // What was accepted is in range.
            EXPECT_LE(config.input.volts, 5.0);
            EXPECT_GE(config.input.volts, 0.0);
            EXPECT_LE(config.faults.bitErrorRate, 1.0);
            // It reaches the program as it was parsed.
            board::Config decoded;
            std::string why;
            ASSERT_TRUE(board::decodeConfig(board::encodeConfig(config), &decoded, &why)) << why;
            EXPECT_EQ(board::encodeConfig(decoded), board::encodeConfig(config));
        } else {
            refused++;
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

} // namespace

namespace {

// Each scheduled fault has one name: the command line takes it, and the
// configuration handed to the program carries the same name and is read
// back as the same fault.
TEST(FaultNames, AreTheCommandLinesInTheEncodedConfiguration)
{
    for (int k = 0; k < board::FAULT_KINDS; k++) {
        std::string name = board::FAULT_NAMES[k];
        std::string value = name + (k == 2 ? "=1:10" : k == 1 || k == 4 ? "=1:1" : "=1");
        board::Config parsed;
        std::string error;
        ASSERT_TRUE(tools::parseRunOptions({"--fault", value}, &parsed, &error)) << name << error;
        ASSERT_EQ(parsed.faults.events.size(), 1u) << name;
        EXPECT_EQ(static_cast<int>(parsed.faults.events[0].kind), k) << name;
        std::string encoded = board::encodeConfig(parsed);
        EXPECT_NE(encoded.find("event=" + name + ":"), std::string::npos) << encoded;
        board::Config decoded;
        ASSERT_TRUE(board::decodeConfig(encoded, &decoded, &error)) << error;
        ASSERT_EQ(decoded.faults.events.size(), 1u);
        EXPECT_EQ(static_cast<int>(decoded.faults.events[0].kind), k) << name;
    }
}

// A configuration of the previous form is refused with what to do, not
// misread.
TEST(FaultNames, AnOlderEncodingIsRefused)
{
    board::Config config;
    std::string error;
    EXPECT_FALSE(board::decodeConfig("voltmeter-board-config 1\x1f" "event=pause:2:70\x1f", &config, &error));
    EXPECT_NE(error.find("does not hold a board configuration of this version"), std::string::npos)
        << error;
}

} // namespace

namespace {

// Every field of the configuration, off its default, comes back as it went.
// Every field, each set away from its default, comes back as it was set:
// compared field by field with the configuration that was encoded, so that a
// field the encoding leaves out comes back at its default and is seen.
TEST(Configuration, EveryFieldRoundTrips)
{
    board::Config c;
    c.statePath = "/tmp/s";
    c.tracePath = "/tmp/t.vcd";
    c.traceConverterOnly = true;
    c.input = board::AnalogSource{board::AnalogSource::Kind::Fixed};
    c.input.volts = 1.25;
    c.input.fullScale = 4.5;
    c.input.periodNs = 7000000000ull;
    c.clock = board::ClockKind::Virtual;
    c.cycles = 42;
    c.draw = false;
    c.noGpio = c.noDisplay = c.noLcd = true;
    c.expanderAddress = 0x3B;
    c.faults.events = {{board::FaultKind::PauseInRead, 3, 70}, {board::FaultKind::Kill, 9, 0}};
    c.faults.bitErrorRate = 0.125;
    c.faults.bitErrorSeed = 7;
    c.faults.stuckLow = c.faults.stuckHigh = c.faults.converterOff = true;
    c.faults.openJoint = wiring::PORT_DATA[2];
    c.faults.jointToGround = true;
    c.gpioCallNs = 7000;
    c.lcdOscillatorKhz = 190;
    c.expander = board::Pcf8574::Variant::Ti;
    // Each field above differs from its default, or this test could not see
    // it left out.
    const board::Config d;
    ASSERT_NE(c.gpioCallNs, d.gpioCallNs);
    ASSERT_NE(c.lcdOscillatorKhz, d.lcdOscillatorKhz);
    ASSERT_NE(c.expanderAddress, d.expanderAddress);
    ASSERT_NE(c.input.kind, d.input.kind);

    std::string error;
    board::Config back;
    ASSERT_TRUE(board::decodeConfig(board::encodeConfig(c), &back, &error)) << error;
    EXPECT_EQ(back.statePath, c.statePath);
    EXPECT_EQ(back.tracePath, c.tracePath);
    EXPECT_EQ(back.traceConverterOnly, c.traceConverterOnly);
    EXPECT_EQ(back.input.kind, c.input.kind);
    EXPECT_EQ(back.input.volts, c.input.volts);
    EXPECT_EQ(back.input.fullScale, c.input.fullScale);
    EXPECT_EQ(back.input.periodNs, c.input.periodNs);
    EXPECT_EQ(back.clock, c.clock);
    EXPECT_EQ(back.cycles, c.cycles);
    EXPECT_EQ(back.draw, c.draw);
    EXPECT_EQ(back.noGpio, c.noGpio);
    EXPECT_EQ(back.noDisplay, c.noDisplay);
    EXPECT_EQ(back.noLcd, c.noLcd);
    EXPECT_EQ(back.expanderAddress, c.expanderAddress);
    ASSERT_EQ(back.faults.events.size(), c.faults.events.size());
    for (size_t k = 0; k < c.faults.events.size(); k++) {
        EXPECT_EQ(back.faults.events[k].kind, c.faults.events[k].kind) << k;
        EXPECT_EQ(back.faults.events[k].conversion, c.faults.events[k].conversion) << k;
        EXPECT_EQ(back.faults.events[k].amount, c.faults.events[k].amount) << k;
    }
    EXPECT_EQ(back.faults.bitErrorRate, c.faults.bitErrorRate);
    EXPECT_EQ(back.faults.bitErrorSeed, c.faults.bitErrorSeed);
    EXPECT_EQ(back.faults.stuckLow, c.faults.stuckLow);
    EXPECT_EQ(back.faults.stuckHigh, c.faults.stuckHigh);
    EXPECT_EQ(back.faults.converterOff, c.faults.converterOff);
    EXPECT_EQ(back.faults.openJoint, c.faults.openJoint);
    EXPECT_EQ(back.faults.jointToGround, c.faults.jointToGround);
    EXPECT_EQ(back.gpioCallNs, c.gpioCallNs);
    EXPECT_EQ(back.lcdOscillatorKhz, c.lcdOscillatorKhz);
    EXPECT_EQ(back.expander, c.expander);
}

// A field out of its range is refused, never taken in part.
TEST(Configuration, AFieldOutOfItsRangeIsRefused)
{
    std::string good = board::encodeConfig(board::Config{});
    for (const char *bad : {"expander-address=48", "lcd-osc-khz=49", "clock=fast", "draw=2",
                            "volts=5.5", "event=pause-in-read:0:1", "nonsense=1"}) {
        board::Config c;
        std::string error;
        EXPECT_FALSE(board::decodeConfig(good + bad + "\x1f", &c, &error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos) << error;
    }
}

} // namespace
