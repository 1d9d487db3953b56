// The display driver's three layers, each on its own: the terminal copy, the
// HD44780 command set over a transport, and the health of the link.
#include <gtest/gtest.h>

#include <optional>

#include <algorithm>

#include <string>
#include <vector>

#include <pcf8574.h>
#include <wiringPi.h>

#include "backends/sim/sim.h"
#include "board/chips/hd44780.h"
#include "board_fixture.h"
#include "platform/backend.h"
#include "platform/lcd/controller.h"
#include "platform/lcd/hd44780.h"
#include "platform/lcd/expander_transport.h"
#include "platform/lcd/link_health.h"
#include "platform/lcd/terminal.h"
#include "platform/platform.h"

namespace {

using platform::Controller;
using platform::LinkHealth;
using platform::Terminal;

constexpr uint64_t MS = 1000 * 1000;

TEST(Terminal, WritePositionWrapsToTheNextRowAndFromTheLastRowToTheFirst)
{
    Terminal t(2, 16);
    int col = -1, row = -1;
    ASSERT_TRUE(t.moveTo(15, 1));
    EXPECT_TRUE(t.put('a', &col, &row));
    EXPECT_EQ(col, 15);
    EXPECT_EQ(row, 1);
    EXPECT_TRUE(t.put('b', &col, &row));
    EXPECT_EQ(col, 0);
    EXPECT_EQ(row, 0) << "past the last cell of the last row: the first row";
    EXPECT_EQ(t.cell(15, 1), 'a');
    EXPECT_EQ(t.cell(0, 0), 'b');
}

TEST(Terminal, OnlyChangedCellsAreToBeSentAndPositionsOffTheDisplayAreRefused)
{
    Terminal t(2, 16);
    int col = 0, row = 0;
    EXPECT_FALSE(t.put(' ', &col, &row)) << "a cleared cell already holds a blank";
    EXPECT_TRUE(t.put('x', &col, &row));
    t.moveTo(1, 0);
    EXPECT_FALSE(t.differs('x'));
    EXPECT_FALSE(t.put('x', &col, &row));
    for (auto [c, r] : {std::pair{16, 0}, {0, 2}, {-1, 0}, {0, -1}}) {
        EXPECT_FALSE(t.moveTo(c, r)) << c << "," << r;
    }
    t.clear();
    EXPECT_EQ(t.cell(1, 0), ' ');
}

// A transport that writes down what the command layer asks of it.
class RecordingTransport : public platform::LcdTransport {
public:
    RecordingTransport() : LcdTransport(0, 0) {}
    void begin() override { log.push_back("begin"); }
    void command(uint8_t b) override { log.push_back("command " + hex(b)); }
    void data(uint8_t b) override { log.push_back("data " + hex(b)); }
    void nibble(uint8_t n) override { log.push_back("nibble " + hex(n)); }
    void flush() override
    {
        log.push_back("flush");
        flushNs.push_back(platform::backend::nowNs());
    }

    static std::string hex(uint8_t b)
    {
        char text[8];
        snprintf(text, sizeof text, "%02X", b);
        return text;
    }
    std::vector<std::string> log;
    std::vector<uint64_t> flushNs; // device time of each flush
};

class CommandSet : public OnBoard {
protected:
    CommandSet() { start(); }
    RecordingTransport transport;
    Controller controller{transport, 2, 16};
};

// The sequence, and the waits between its transfers: each at least what the
// data sheet asks after the one before (40 ms after power, 4.1 ms, 100 us,
// 37 us, 1.52 ms after the clear), on the slowest oscillator it allows. This
// transport spends no time itself, so every wait is the controller's own.
TEST_F(CommandSet, InitialisationIsTheDataSheetsSequenceByInstruction)
{
    namespace hd = platform::hd44780;
    uint64_t begun = platform::backend::nowNs();
    controller.initialise();
    EXPECT_EQ(transport.log,
              (std::vector<std::string>{"begin", "nibble 03", "flush", "nibble 03", "flush",
                                        "nibble 03", "flush", "nibble 02", "flush", "command 28",
                                        "flush", "command 08", "flush", "command 01", "flush",
                                        "command 06", "flush", "command 0C", "flush"}));
    // The wait before each flush, after the one before it (the power-on wait
    // after begin).
    const uint64_t before[] = {hd::POWER_ON_NS,    hd::INIT_FIRST_NS, hd::INIT_SECOND_NS,
                               hd::EXECUTE_NS,     hd::EXECUTE_NS,    hd::EXECUTE_NS,
                               hd::EXECUTE_NS,     hd::CLEAR_HOME_NS, hd::EXECUTE_NS};
    ASSERT_EQ(transport.flushNs.size(), std::size(before));
    EXPECT_EQ(hd::INIT_FIRST_NS, 5826316u) << "4.1 ms at 270 kHz is 5.83 ms on a 190 kHz oscillator";
    for (size_t k = 0; k < std::size(before); k++) {
        uint64_t previous = k == 0 ? begun : transport.flushNs[k - 1];
        EXPECT_GE(transport.flushNs[k] - previous, before[k]) << "before flush " << k;
    }
}

// The resynchronisation by the data sheet's rules: the three 0x3 nibbles and
// the 0x2 that bring the controller back into step from any state, the
// first in a transfer of its own (the wait after it covers a stray return
// home or a first function set after a power loss); then the function set
// for two lines and the display on before anything that shows; no clear
// (what the display shows is drawn again, not wiped); return home last.
TEST_F(CommandSet, ResynchronisationFollowsTheControllersRules)
{
    controller.resynchronise();
    const std::vector<std::string> &log = transport.log;
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2),
              (std::vector<std::string>{"nibble 03", "flush"}))
        << "the first 0x3 in a transfer of its own";
    std::vector<std::string> nibbles, commands;
    for (const std::string &entry : log) {
        if (entry.rfind("nibble", 0) == 0) {
            EXPECT_TRUE(commands.empty()) << "a lone nibble after whole bytes: " << entry;
            nibbles.push_back(entry);
        } else if (entry.rfind("command", 0) == 0) {
            commands.push_back(entry);
        } else {
            EXPECT_EQ(entry, "flush") << "nothing but instructions";
        }
    }
    EXPECT_EQ(nibbles, (std::vector<std::string>{"nibble 03", "nibble 03", "nibble 03", "nibble 02"}));
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), "command 28") << "4-bit, two lines, 5x8 first";
    EXPECT_NE(std::find(commands.begin(), commands.end(), "command 0C"), commands.end())
        << "display on, cursor off";
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "command 01"), commands.end())
        << "no clear";
    EXPECT_EQ(commands.back(), "command 02") << "return home last";
    EXPECT_EQ(log.back(), "flush");
}

TEST_F(CommandSet, AddressMovesOnlyWhenTheCounterIsNotAtTheCell)
{
    controller.initialise();
    transport.log.clear();
    controller.writeCell(0, 0, 'A');   // the counter is at 0 after the clear
    controller.writeCell(1, 0, 'B');   // and moved on by itself
    controller.writeCell(5, 1, 'C');   // row 1 starts at 0x40
    EXPECT_EQ(transport.log, (std::vector<std::string>{"data 41", "flush", "data 42", "flush",
                                                       "command C5", "flush", "data 43",
                                                       "flush"}));
}

TEST_F(CommandSet, CounterIsUnknownPastTheEndOfTheFortyCellLine)
{
    Controller wide(transport, 2, 40);
    wide.initialise();
    wide.writeCell(39, 0, 'x');
    transport.log.clear();
    wide.writeCell(0, 1, 'y'); // the controller's counter would be at 0x40, but is not trusted
    EXPECT_EQ(transport.log.front(), "command C0");
}

// The resynchronisation against the board's controller at the slowest
// oscillator the data sheet allows, from the two states it must repair: out
// of nibble phase with a return home pending (the first 0x3 completes 0x03,
// 2.16 ms), and the controller alone back from a power loss (8-bit, its first
// function set 5.83 ms). Not one byte while it is busy, and what is written
// after it shows.
struct OutOfStep {
    const char *name;
    bool powerLoss;
};

void PrintTo(const OutOfStep &c, std::ostream *os)
{
    *os << c.name;
}

class Resynchronisation : public OnBoard, public ::testing::WithParamInterface<OutOfStep> {};

TEST_P(Resynchronisation, BringsASlowControllerBackWithoutABusyViolation)
{
    config.lcdOscillatorKhz = 190;
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ASSERT_NE(pcf8574Setup(64, 0x27), 0);
    platform::Pcf8574Node *node = platform::state().expanderOf(64);
    uint8_t idle = 0x08; // backlight on, E low
    node->writePort(&idle, 1);
    const int data[4] = {4, 5, 6, 7};
    platform::ExpanderTransport transport(*node, 0, 2, data);
    Controller controller(transport, 2, 16);
    controller.initialise();
    controller.writeCell(0, 0, 'A');
    controller.finish();
    delay(10);
    if (GetParam().powerLoss) {
        board::Hd44780::powerOn(state.lcd, state.nowNs, {190});
        delay(20); // past its power-on reset
    } else {
        state.lcd.lowNibbleDue = 1;
        state.lcd.highNibble = 0x0;
    }
    uint64_t before = state.stats.busyViolations;
    controller.resynchronise();
    controller.writeCell(0, 0, 'O');
    controller.writeCell(1, 0, 'K');
    controller.finish();
    delay(10);
    EXPECT_EQ(state.stats.busyViolations, before);
    EXPECT_EQ(state.lcd.eightBit, 0);
    EXPECT_EQ(rows().substr(0, 2), "OK");
}

INSTANTIATE_TEST_SUITE_P(States, Resynchronisation,
                         ::testing::Values(OutOfStep{"OutOfNibblePhase", false},
                                           OutOfStep{"ControllerAlonePoweredOn", true}),
                         [](const ::testing::TestParamInfo<OutOfStep> &info) {
                             return std::string(info.param.name);
                         });

// The link's health against the board's expander and display module.
class Health : public OnBoard {
protected:
    Health()
    {
        start();
        EXPECT_EQ(wiringPiSetup(), 0);
        EXPECT_NE(pcf8574Setup(64, 0x27), 0);
        node = platform::state().expanderOf(64);
        // The driver leaves E low; the power-on latch holds it high.
        uint8_t idle = 0x08;
        node->writePort(&idle, 1);
        const int data[4] = {4, 5, 6, 7};
        expander.emplace(*node, 0, 2, data);
    }
    uint64_t now() const { return state.nowNs; }
    void wait(uint64_t ns) { delay(static_cast<unsigned>(ns / MS)); }

    platform::Pcf8574Node *node = nullptr;
    std::optional<platform::ExpanderTransport> expander; // what the health watches
    static constexpr uint8_t E_BIT = 1u << 2;
};

TEST_F(Health, ProbesAfter850MsAndRedrawsAfter1890Ms)
{
    LinkHealth health(&*expander, E_BIT);
    health.start(now());
    uint64_t reads = state.stats.i2cTransactions;
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Nothing);
    EXPECT_EQ(state.stats.i2cTransactions, reads) << "no probe before 850 ms";
    wait(800 * MS);
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Nothing);
    EXPECT_EQ(state.stats.i2cTransactions, reads) << "no probe at 800 ms";
    wait(100 * MS);
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Nothing);
    EXPECT_EQ(state.stats.i2cTransactions, reads + 1) << "one probe";
    wait(1000 * MS);
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Redraw);
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Nothing) << "counted as done";
}

TEST_F(Health, FailedTransferAsksForASetUpAgain)
{
    LinkHealth health(&*expander, E_BIT);
    health.start(now());
    config.noDisplay = true; // the module stops answering
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    uint8_t idle = 0x08;
    node->writePort(&idle, 1);
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Recover);
}

// The probe's read of the port that goes unanswered is a failed transfer
// like any other.
TEST_F(Health, ProbeThatGoesUnansweredAsksForASetUpAgain)
{
    LinkHealth health(&*expander, E_BIT);
    health.start(now());
    wait(900 * MS);
    config.noDisplay = true; // the module stops answering; nothing written since
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Recover);
}

// A redraw that falls between two probes sends nothing itself: the display
// reads the controller back before it draws, or, where it cannot, asks for
// the look that a probe makes, which sees a module that lost power since.
TEST_F(Health, RedrawLeavesTheLookToTheDisplay)
{
    LinkHealth health(&*expander, E_BIT);
    health.start(now());
    wait(1200 * MS);
    ASSERT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Nothing); // a probe: the next at 2.05 s
    wait(300 * MS);
    board->backpack().powerOn(now()); // latch all ones again: E high
    wait(400 * MS);                   // 1.9 s: the redraw is due, the probe not yet
    uint64_t reads = state.stats.i2cTransactions;
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Redraw);
    EXPECT_EQ(state.stats.i2cTransactions, reads);
    EXPECT_TRUE(health.lookFindsTrouble(now()));
    EXPECT_EQ(state.stats.i2cTransactions, reads + 1);
}

// A read of the controller that goes unanswered half-way leaves the port's
// copy as before it, R/W low: the next byte written brings R/W low again
// whatever the read left on the port, so that the controller takes writes.
TEST_F(Health, UnansweredReadLeavesReadWriteLowForTheNextWrite)
{
    const uint8_t rw = 1u << 1;
    ASSERT_EQ(node->latch() & rw, 0);
    config.faults.events = {};
    config.noDisplay = true;
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    uint8_t status = 0;
    ASSERT_TRUE(expander->readStatus(&status).failed());
    EXPECT_EQ(node->latch() & rw, 0);
    ASSERT_TRUE(expander->readStatusIntoTransfer(&status).failed());
    EXPECT_EQ(node->latch() & rw, 0);
}

TEST_F(Health, ModuleBackFromAnUnseenPowerLossIsNoticedAfterAQuietSpell)
{
    LinkHealth health(&*expander, E_BIT);
    health.start(now());
    EXPECT_FALSE(health.resetAfterQuiet(now(), now())) << "within the quiet spell: no look";
    board->backpack().powerOn(now()); // latch all ones again: E high
    wait(30 * MS);
    EXPECT_TRUE(health.resetAfterQuiet(now(), now() - 30 * MS));
    EXPECT_FALSE(health.resetAfterQuiet(now(), now() - 30 * MS))
        << "looked just now: not again within the quiet spell";
}

TEST_F(Health, NothingToWatchOnDirectPins)
{
    LinkHealth health(nullptr, 0);
    health.start(now());
    wait(1000 * MS);
    EXPECT_EQ(health.beforeWrite(now()), LinkHealth::Upkeep::Nothing);
    EXPECT_FALSE(health.resetAfterQuiet(now(), 0));
    EXPECT_FALSE(health.failedSinceLastLook());
}

} // namespace
