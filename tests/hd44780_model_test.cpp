// The HD44780 model against its data sheet, driven line by line as a 4-bit
// backpack drives it (D0..D3 unconnected).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "board/chips/hd44780.h"
#include "board/views/vcd.h"
#include "vcd_reader.h"

namespace {

using board::Hd44780;
using board::Hd44780State;
using board::Stats;

constexpr uint64_t US = 1000;
constexpr uint64_t MS = 1000 * US;

class Controller : public ::testing::Test {
protected:
    Controller() : lcd(state, stats) { Hd44780::powerOn(state, 0); }

    // One nibble on D7..D4 with E pulsed, then `wait` for the controller.
    void nibble(uint8_t n, bool rs = false, bool rw = false, uint64_t wait = 50 * US)
    {
        lcd.setLines(rs, rw, false, n, t += US);
        lcd.setLines(rs, rw, true, n, t += US);
        lcd.setLines(rs, rw, false, n, t += US);
        t += wait;
    }
    void byte(uint8_t b, bool rs = false, uint64_t wait = 50 * US)
    {
        nibble(static_cast<uint8_t>(b >> 4), rs, false, 0);
        nibble(b & 0x0F, rs, false, wait);
    }
    void text(const char *s)
    {
        for (; *s; s++) {
            byte(static_cast<uint8_t>(*s), true);
        }
    }
    // The data sheet's initialisation by instruction, into 4-bit, 2 lines.
    void initialise()
    {
        t += 40 * MS;
        nibble(0x3, false, false, 4100 * US);
        nibble(0x3, false, false, 100 * US);
        nibble(0x3);
        nibble(0x2);
        byte(0x28);
        byte(0x08);
        byte(0x01, false, 2 * MS);
        byte(0x06);
        byte(0x0C);
    }
    std::string row(int r) const
    {
        std::string s;
        for (int c = 0; c < 16; c++) {
            s += static_cast<char>(lcd.shown(r, c));
        }
        return s;
    }

    Hd44780State state{};
    Stats stats{};
    Hd44780 lcd;
    uint64_t t = 0;
};

TEST_F(Controller, PowersOnWithTheDisplayOffIn8BitMode)
{
    EXPECT_EQ(state.eightBit, 1);
    EXPECT_EQ(state.twoLines, 0);
    EXPECT_EQ(row(0), std::string(16, ' '));
    EXPECT_TRUE(lcd.busy(10 * MS));
}

TEST_F(Controller, InitialisationFromPowerOnGives4Bit2LinesAndShowsText)
{
    initialise();
    text("Hello");
    byte(0x80 | 0x40);
    text("row 1");
    EXPECT_EQ(state.eightBit, 0);
    EXPECT_EQ(state.twoLines, 1);
    EXPECT_EQ(row(0), "Hello           ");
    EXPECT_EQ(row(1), "row 1           ");
    EXPECT_EQ(stats.busyViolations, 0u);
    EXPECT_EQ(stats.lcdTimingViolations, 0u);
}

TEST_F(Controller, InitialisationBringsItBackIntoStepFromTheMiddleOfAByte)
{
    initialise();
    text("AB");
    nibble(0x4, true); // the high half of a character, and no low half
    ASSERT_EQ(state.lowNibbleDue, 1);
    initialise();
    text("in step");
    EXPECT_EQ(row(0), "in step         ");
}

TEST_F(Controller, ExecutesNothingWhileReadWriteIsHigh)
{
    initialise();
    text("kept");
    nibble(0x0, false, true);
    nibble(0x1, false, true); // a clear, sent as a read
    EXPECT_EQ(row(0), "kept            ");
    // A read takes its nibble turn like a write does.
    byte('!', true);
    EXPECT_EQ(row(0), "kept!           ");
}

TEST_F(Controller, LatchesOnTheFallingEdgeOfEnable)
{
    initialise();
    lcd.setLines(true, false, false, 0x4, t += US);
    lcd.setLines(true, false, true, 0x4, t += US);
    lcd.setLines(true, false, false, 0x4, t += US);
    lcd.setLines(true, false, true, 0x1, t += US);
    EXPECT_EQ(row(0)[0], ' ') << "nothing may happen on the rising edge";
    lcd.setLines(true, false, false, 0x1, t += US);
    EXPECT_EQ(row(0)[0], 'A');
}

TEST_F(Controller, AByteWhileBusyIsLostAndCounted)
{
    initialise();
    byte(0x01, false, 100 * US); // clear needs 1.52 ms
    byte('X', true);
    EXPECT_EQ(stats.busyViolations, 1u);
    EXPECT_EQ(row(0), std::string(16, ' '));
}

// A VCD's changes by wire name: time and level, in the order written.
std::map<std::string, std::vector<std::pair<uint64_t, char>>> changesByName(const std::string &path)
{
    std::map<std::string, std::vector<std::pair<uint64_t, char>>> changes;
    for (const Change &c : readVcd(path)) {
        changes[c.signal].push_back({c.t, c.value});
    }
    return changes;
}

// The trace shows what the count alone cannot: the clear's busy time, from
// the byte that was latched to its end, the byte lost inside it, and the
// nibble phase going high and low with each byte's two nibbles.
TEST_F(Controller, TheTraceShowsTheBusyTimeTheLostByteAndTheNibblePhase)
{
    char path[] = "/tmp/hd44780-trace-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    uint64_t clearAt = 0, clearEnds = 0, lostAt = 0;
    {
        board::VcdTrace trace;
        for (board::Signal *s : {&lcd.busyLevel, &lcd.lostByte, &lcd.lowNibbleDue}) {
            trace.watch(*s);
        }
        std::string error;
        ASSERT_TRUE(trace.open(path, t, 0x27, &error)) << error;
        initialise();
        nibble(0x0, false, false, 0);
        nibble(0x1, false, false, 0); // clear, latched at this nibble's fall
        clearAt = state.eFallNs;
        clearEnds = state.busyUntilNs;
        t += 100 * US;
        byte('X', true);
        lostAt = state.eFallNs;
        t += 5 * MS;
        byte('Y', true); // after the clear: taken
    } // the trace closed, the last busy time's end written
    auto changes = changesByName(path);
    unlink(path);
    EXPECT_EQ(stats.busyViolations, 1u);
    const auto &busy = changes["busy_flag"];
    auto rise = std::find(busy.begin(), busy.end(), std::make_pair(clearAt, '1'));
    ASSERT_NE(rise, busy.end()) << "no busy level from the clear";
    ASSERT_NE(rise + 1, busy.end());
    EXPECT_EQ(*(rise + 1), std::make_pair(clearEnds, '0')) << "busy ends with the clear's time";
    EXPECT_EQ(clearEnds - clearAt, 1520 * US);
    const auto &lost = changes["lost"];
    EXPECT_EQ(std::count(lost.begin(), lost.end(), std::make_pair(lostAt, '1')), 1)
        << "one lost byte, at the fall that completed it";
    const auto &phase = changes["low_nibble_due"];
    ASSERT_GE(phase.size(), 4u);
    EXPECT_EQ(phase.back().second, '0') << "Y's low nibble ends the phase";
    EXPECT_EQ(phase[phase.size() - 2].second, '1') << "Y's high nibble starts it";
}

TEST_F(Controller, DataChangedInTheByteWhereEnableFallsIsNotLatched)
{
    initialise();
    lcd.setLines(true, false, false, 0x4, t += US);
    lcd.setLines(true, false, true, 0x4, t += US);
    lcd.setLines(true, false, false, 0x4, t += US);
    lcd.setLines(true, false, true, 0x1, t += US);
    lcd.setLines(true, false, false, 0x2, t += US); // data and E change together
    EXPECT_EQ(stats.lcdTimingViolations, 1u);
    EXPECT_EQ(row(0)[0], 'A') << "the old data, 0x41, is what the controller takes";
}

TEST_F(Controller, RegisterSelectChangedWithTheRisingEdgeIsATimingFault)
{
    initialise();
    lcd.setLines(false, false, false, 0x4, t += US);
    lcd.setLines(true, false, true, 0x4, t += US);
    EXPECT_EQ(stats.lcdTimingViolations, 1u);
}

// E must stay high 230 ns and rise no sooner than 500 ns after its last
// rise: a shorter pulse, or pulses too close together, are counted.
TEST_F(Controller, EnablePulseShorterThanTheDataSheetAllowsIsATimingFault)
{
    initialise();
    lcd.setLines(true, false, false, 0x4, t += US);
    lcd.setLines(true, false, true, 0x4, t += US);
    lcd.setLines(true, false, false, 0x4, t += 200); // high 200 ns
    EXPECT_EQ(stats.lcdTimingViolations, 1u) << "E high 200 ns";
    lcd.setLines(true, false, true, 0x1, t += 100); // 300 ns after the last rise
    EXPECT_EQ(stats.lcdTimingViolations, 2u) << "E cycle 300 ns";
    lcd.setLines(true, false, false, 0x1, t += 300);
    EXPECT_EQ(stats.lcdTimingViolations, 2u) << "E high 300 ns is within the rule";
}

TEST_F(Controller, SecondRowStartsAt0x40AndTheCounterRunsOnFromTheFirstLine)
{
    initialise();
    byte(0x80 | 0x27);
    text("ab"); // 0x27, then 0x40
    EXPECT_EQ(row(1)[0], 'b');
    EXPECT_EQ(state.ddram[39], 'a');
}

TEST_F(Controller, ReadCycleDrivesBusyFlagAndAddressOnTheDataLines)
{
    initialise();
    byte(0x80 | 0x05);
    t += MS;
    lcd.setLines(false, true, true, 0xF, t += US);
    EXPECT_EQ(lcd.pulledLow(), 0xF) << "high nibble of 0x05, busy clear: all four low";
    lcd.setLines(false, true, false, 0xF, t += US);
    lcd.setLines(false, true, true, 0xF, t += US);
    EXPECT_EQ(lcd.pulledLow(), 0xA) << "low nibble 0x5: D7 and D5 pulled low";
}

} // namespace
