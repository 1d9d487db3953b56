// The display driver through the PCF8574 node and the I2C bus, against the
// expander and controller models.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include <lcd.h>
#include <pcf8574.h>
#include <wiringPi.h>

#include "backends/sim/sim.h"
#include "board_fixture.h"

namespace {

constexpr int BASE = 64;
constexpr int RS = BASE + 0, RW = BASE + 1, E = BASE + 2, BACKLIGHT = BASE + 3;

class DisplayOnBoard : public OnBoard {
protected:
    // Set-up as the voltmeter does it; `writeFirst` drives R/W low before
    // lcdInit.
    int bringUp(bool writeFirst = true)
    {
        start();
        EXPECT_EQ(wiringPiSetup(), 0);
        EXPECT_NE(pcf8574Setup(BASE, 0x27), 0);
        if (writeFirst) {
            pinMode(RW, OUTPUT);
            digitalWrite(RW, LOW);
        }
        int fd = initBackpackDisplay();
        digitalWrite(BACKLIGHT, HIGH);
        return fd;
    }

    uint64_t transactions() const { return state.stats.i2cTransactions; }

    // Set up, and the caption and a reading shown as the voltmeter shows them.
    int bringUpShowingAReading()
    {
        int fd = bringUp();
        lcdPosition(fd, 0, 1);
        lcdPuts(fd, " ADC0832 DVM 5V ");
        lcdPosition(fd, 0, 0);
        lcdPuts(fd, "Voltage: 1.00 V");
        return fd;
    }
};

// The PCF8574 has no direction register: a pin made an output keeps the
// level it has (a 1 is the weak pull-up, a 0 the strong low); a pin made an
// input is released high, so that a driver outside can pull it low.
TEST_F(DisplayOnBoard, ExpanderPinModesKeepOrReleaseTheLevelAsThePortDoes)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ASSERT_NE(pcf8574Setup(BASE, 0x27), 0);
    const int pin = BASE + 4; // D4
    const uint8_t bit = 1u << 4;
    digitalWrite(E, LOW); // the controller drives nothing
    digitalWrite(pin, LOW);
    ASSERT_EQ(state.expander.latch & bit, 0);
    pinMode(pin, OUTPUT);
    EXPECT_EQ(state.expander.latch & bit, 0) << "an output keeps its low";
    pinMode(pin, INPUT);
    EXPECT_EQ(state.expander.latch & bit, bit) << "an input is released high";
    pinMode(pin, OUTPUT);
    EXPECT_EQ(state.expander.latch & bit, bit) << "an output keeps its high";
    EXPECT_EQ(digitalRead(pin), HIGH) << "read back through the port";
}

TEST_F(DisplayOnBoard, ColdStartWithReadWriteStillHighLeavesTheDisplayBlank)
{
    int fd = bringUp(false);
    ASSERT_GE(fd, 0);
    lcdPuts(fd, "lost");
    EXPECT_EQ(state.lcd.displayOn, 0) << "every byte reached the controller as a read";
    EXPECT_EQ(rows(), std::string(16, ' ') + "\n" + std::string(16, ' ') + "\n");
}

TEST_F(DisplayOnBoard, ColdStartWithReadWriteLowShowsTheText)
{
    int fd = bringUp();
    ASSERT_EQ(fd, 0);
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, " ADC0832 DVM 5V ");
    lcdPosition(fd, 0, 0);
    lcdPrintf(fd, "Voltage: %2.2f V", 3.92);
    EXPECT_EQ(rows(), "Voltage: 3.92 V \n ADC0832 DVM 5V \n");
    EXPECT_EQ(state.stats.busyViolations, 0u);
    EXPECT_EQ(state.stats.lcdTimingViolations, 0u);
}

// The chip cannot read its latch back, so the copy starts from its power-on
// state (all ones), not from a read of the pins: the program's first write
// changes only the pin it names.
TEST_F(DisplayOnBoard, WarmStartSetUpOnlyReadsThePortAndTheLatchCopyStartsAllOnes)
{
    int fd = bringUp();
    lcdPuts(fd, "first run");
    uint8_t latch = state.expander.latch;
    uint64_t before = transactions();
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ASSERT_NE(pcf8574Setup(BASE, 0x27), 0);
    EXPECT_EQ(transactions(), before + 1) << "set-up reads the port and writes nothing";
    EXPECT_EQ(state.expander.latch, latch);
    pinMode(RW, OUTPUT);
    digitalWrite(RW, LOW);
    EXPECT_EQ(state.expander.latch, 0xFF & ~(1u << (RW - BASE)));
    fd = initBackpackDisplay();
    lcdPuts(fd, "second");
    EXPECT_EQ(rows().substr(0, 16), "second          ");
    EXPECT_EQ(state.stats.busyViolations, 0u);
}

TEST_F(DisplayOnBoard, InitRecoversAControllerLeftInTheMiddleOfAByte)
{
    int fd = bringUp();
    lcdPuts(fd, "x");
    state.lcd.lowNibbleDue = 1;
    state.lcd.highNibble = 0x4;
    fd = bringUp();
    lcdPuts(fd, "in step");
    EXPECT_EQ(rows().substr(0, 16), "in step         ");
}

TEST_F(DisplayOnBoard, NothingAtTheAddressFailsSetUpAndInit)
{
    config.noDisplay = true;
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    EXPECT_EQ(pcf8574Setup(BASE, 0x27), 0);
    EXPECT_LT(initBackpackDisplay(), 0);
}

TEST_F(DisplayOnBoard, ExpanderThatStopsAnsweringFailsInit)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ASSERT_NE(pcf8574Setup(BASE, 0x27), 0);
    config.noDisplay = true;
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    EXPECT_LT(initBackpackDisplay(), 0);
}

TEST_F(DisplayOnBoard, RejectsGeometryAndPinsItCannotDrive)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ASSERT_NE(pcf8574Setup(BASE, 0x27), 0);
    EXPECT_LT(lcdInit(0, 16, 4, RS, E, 68, 69, 70, 71, 0, 0, 0, 0), 0);
    EXPECT_LT(lcdInit(2, 41, 4, RS, E, 68, 69, 70, 71, 0, 0, 0, 0), 0);
    EXPECT_LT(lcdInit(2, 16, 4, RS, E, 68, 69, 70, 200, 0, 0, 0, 0), 0);
}

// The PCF8574 changes all eight pins at a byte's acknowledge: a byte that
// lets E fall and changes D4..D7 gives the controller the old data at the
// edge, and one that raises E and changes RS gives RS no set-up time. Raw
// port bytes into the backpack, a character 'A' (0x41) at the home cell.
struct PortByteCase {
    const char *name;
    uint8_t fallData; // D7..D4 in the byte where E falls after the low nibble 1
    bool rsWithRise;  // RS raised in the byte that raises E for the high nibble
    char shown;
    uint64_t violations;
};

class PortBytes : public DisplayOnBoard, public ::testing::WithParamInterface<PortByteCase> {};

TEST_P(PortBytes, TheControllerSeesOneByteAsOneChangeOfItsLines)
{
    const PortByteCase &c = GetParam();
    bringUp();
    constexpr uint8_t RS_BIT = 0x01, E_BIT = 0x04, BL_BIT = 0x08;
    // A port byte: RS, the backlight on, D7..D4, and E high where `e`.
    auto port = [](uint8_t rs, uint8_t value, bool e = false) {
        return static_cast<uint8_t>(rs | BL_BIT | (e ? E_BIT : 0) | value << 4);
    };
    const uint8_t home[] = {port(0, 0x8), port(0, 0x8, true), port(0, 0x8),
                            port(0, 0x0), port(0, 0x0, true), port(0, 0x0)};
    ASSERT_EQ(board->i2cWrite(0x27, home, sizeof home), 0);
    const uint64_t before = state.stats.lcdTimingViolations;
    const uint8_t character[] = {port(c.rsWithRise ? 0 : RS_BIT, 0x4), port(RS_BIT, 0x4, true),
                                 port(RS_BIT, 0x4), port(RS_BIT, 0x1, true),
                                 port(RS_BIT, c.fallData)};
    ASSERT_EQ(board->i2cWrite(0x27, character, sizeof character), 0);
    EXPECT_EQ(rows()[0], c.shown);
    EXPECT_EQ(state.stats.lcdTimingViolations - before, c.violations);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortBytes,
    ::testing::Values(PortByteCase{"DataStandsAtTheFall", 0x1, false, 'A', 0},
                      PortByteCase{"DataChangesWithTheFall", 0x2, false, 'A', 1},
                      PortByteCase{"RegisterSelectChangesWithTheRise", 0x1, true, 'A', 1}),
    [](const ::testing::TestParamInfo<PortByteCase> &info) { return std::string(info.param.name); });

TEST_F(DisplayOnBoard, TextPastTheLastColumnGoesOnAtTheStartOfTheNextRow)
{
    int fd = bringUp();
    lcdPosition(fd, 12, 0);
    lcdPuts(fd, "abcdefgh");
    EXPECT_EQ(rows(), "            abcd\nefgh            \n");
    lcdPosition(fd, 14, 1);
    lcdPuts(fd, "XYZ");
    EXPECT_EQ(rows(), "Z           abcd\nefgh          XY\n");
}

TEST_F(DisplayOnBoard, ClearBlanksBothRowsAndHomesTheWritePosition)
{
    int fd = bringUp();
    lcdPuts(fd, "some text");
    lcdPosition(fd, 3, 1);
    lcdPuts(fd, "more");
    lcdClear(fd);
    lcdPuts(fd, "new");
    EXPECT_EQ(rows(), "new             \n" + std::string(16, ' ') + "\n");
    EXPECT_EQ(state.stats.busyViolations, 0u);
}

TEST_F(DisplayOnBoard, UnchangedTextCostsNoBusTrafficUntilTheRedraw)
{
    int fd = bringUp();
    lcdPuts(fd, "Voltage: 1.00 V");
    uint64_t before = transactions();
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "Voltage: 1.00 V");
    EXPECT_EQ(transactions(), before);
    uint64_t bytesBefore = state.stats.i2cBytes;
    lcdPosition(fd, 9, 0);
    lcdPuts(fd, "1.02 V");
    // One address move and the one cell that changed, in one transaction:
    // two display bytes of four expander bytes each, and RS low for the move
    // and high again for the cell.
    EXPECT_EQ(transactions() - before, 1u) << "one write call's bytes in one transaction";
    EXPECT_EQ(state.stats.i2cBytes - bytesBefore, 2u * 4 + 2);
}

// The redraw every 1.89 s reads the controller's status back first (its
// address counter where the driver's copy has it) and repairs what the read
// shows: nothing to repair costs the read and the two rows, with no
// resynchronisation; a lost nibble phase is brought back into step; a
// module back from a power loss that no probe saw is set up again.
struct RedrawCase {
    const char *name;
    void (*disturb)(board::Board &board, uint64_t now);
    uint64_t bytes; // data bytes of the write call that redraws, 0: not counted
};

class Redraw : public DisplayOnBoard, public ::testing::WithParamInterface<RedrawCase> {};

TEST_P(Redraw, ReadsTheControllerBackAndRepairsWhatItFinds)
{
    int fd = bringUpShowingAReading();
    GetParam().disturb(*board, state.nowNs);
    delay(1900); // no write call meanwhile, so no probe: the redraw is the first look
    uint64_t bytes = state.stats.i2cBytes, before = transactions();
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "Voltage: 1.00 V");
    EXPECT_EQ(rows(), "Voltage: 1.00 V \n ADC0832 DVM 5V \n");
    EXPECT_EQ(state.stats.busyViolations, 0u);
    EXPECT_EQ(state.stats.lcdTimingViolations, 0u);
    if (GetParam().bytes != 0) {
        // The read: E low alone (the port may have powered up again), R/W
        // high, E high, a read, E low and high, a read;
        // then in one transaction E low, RS low (R/W low with it), a move
        // and 16 cells for each row, RS high before each row's cells.
        EXPECT_EQ(state.stats.i2cBytes - bytes, GetParam().bytes);
        EXPECT_EQ(transactions() - before, 5u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Redraw,
    ::testing::Values(
        RedrawCase{"InStep", [](board::Board &, uint64_t) {}, 3 + 1 + 2 + 1 + 1 + 2 * (1 + 4 + 1 + 64)},
        RedrawCase{"LostNibblePhaseAndACell", [](board::Board &b, uint64_t) { b.backpack().glitch(); }, 0},
        RedrawCase{"BackFromAnUnseenPowerLoss",
                   [](board::Board &b, uint64_t now) { b.backpack().powerOn(now + 10 * 1000 * 1000); }, 0}),
    [](const ::testing::TestParamInfo<RedrawCase> &info) { return info.param.name; });

// Cells that only the driver's copy took while the module missed transfers
// (it still holds its state) are drawn once it answers again, even when the
// program's next write changes none of them. Here the module misses the
// redraw's read and the write call that it comes with.
TEST_F(DisplayOnBoard, WritesTheModuleMissedAreDrawnWhenItAnswersAgain)
{
    int fd = bringUpShowingAReading();
    delay(1900);
    config.noDisplay = true; // stops answering; the board's state is kept
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    lcdPosition(fd, 9, 0);
    lcdPuts(fd, "3.00 V");
    delay(100);
    config.noDisplay = false;
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    lcdPosition(fd, 9, 0);
    lcdPuts(fd, "3.00 V");
    EXPECT_EQ(rows(), "Voltage: 3.00 V \n ADC0832 DVM 5V \n");
    EXPECT_EQ(state.stats.busyViolations, 0u);
}

// A lone unchanged cell between two that change is written again: a move
// of the address counter past it would cost more than the cell (four
// expander bytes and two for RS against four). Two unchanged cells in a
// row are skipped.
TEST_F(DisplayOnBoard, ALoneUnchangedCellIsRewrittenAndTwoAreSkipped)
{
    int fd = bringUp();
    lcdPuts(fd, "a.b..c");
    uint64_t before = state.stats.i2cBytes;
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "x.y..z");
    // x, the lone '.', y: three cells; then a move past '..' and z.
    EXPECT_EQ(state.stats.i2cBytes - before, 1u + 4 + 1 + 3 * 4 + 1 + 4 + 1 + 4);
    EXPECT_EQ(rows().substr(0, 6), "x.y..z");
    EXPECT_EQ(state.stats.busyViolations, 0u);
}

TEST_F(DisplayOnBoard, DisturbedCellIsRepairedWithinTwoSeconds)
{
    int fd = bringUp();
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, " ADC0832 DVM 5V ");
    state.lcd.ddram[40 + 5] = '#'; // noise: row 1, column 5
    for (int cycle = 0; cycle < 20; cycle++) {
        lcdPosition(fd, 0, 0);
        lcdPuts(fd, "Voltage: ");
        delay(100);
    }
    EXPECT_EQ(rows(), "Voltage:        \n ADC0832 DVM 5V \n");
}

} // namespace

namespace {

// What the display must show after the calls, written cell by cell: the
// calls' meaning without any of the driver's savings.
struct Screen {
    char cells[2][16];
    int x = 0, y = 0;
    Screen() { clear(); }
    void clear()
    {
        memset(cells, ' ', sizeof cells);
        x = y = 0;
    }
    void position(int col, int row)
    {
        if (col >= 0 && col < 16 && row >= 0 && row < 2) {
            x = col;
            y = row;
        }
    }
    void puts(const std::string &text)
    {
        for (char c : text) {
            cells[y][x] = c;
            if (++x == 16) {
                x = 0;
                y = (y + 1) % 2;
            }
        }
    }
    std::string rows() const
    {
        return std::string(cells[0], 16) + "\n" + std::string(cells[1], 16) + "\n";
    }
};

TEST_F(DisplayOnBoard, ShowsWhatWritingEveryCellWouldShow)
{
    int fd = bringUp();
    Screen screen;
    std::mt19937 random(2026);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    char text[32];
    for (int step = 0; step < 3000; step++) {
        switch (pick(10)) {
        case 0:
            lcdClear(fd);
            screen.clear();
            break;
        case 1:
            lcdHome(fd);
            screen.position(0, 0);
            break;
        case 2: { // anywhere, also off the display (ignored)
            int col = pick(20) - 2, row = pick(3) - 0;
            lcdPosition(fd, col, row);
            screen.position(col, row);
            break;
        }
        case 3: { // past the last column
            int len = 1 + pick(30);
            for (int i = 0; i < len; i++) {
                text[i] = static_cast<char>('a' + pick(26));
            }
            text[len] = '\0';
            lcdPuts(fd, text);
            screen.puts(text);
            break;
        }
        case 4:
            delay(100 + static_cast<unsigned>(pick(900)));
            break;
        default: { // the voltmeter's own line, with a sweeping value
            snprintf(text, sizeof text, "%2.2f V", (step % 256) * 5.0 / 255);
            lcdPosition(fd, 0, 0);
            lcdPrintf(fd, "Voltage: ");
            lcdPosition(fd, 9, 0);
            lcdPuts(fd, text);
            screen.position(0, 0);
            screen.puts("Voltage: ");
            screen.position(9, 0);
            screen.puts(text);
            break;
        }
        }
        ASSERT_EQ(rows(), screen.rows()) << "after step " << step;
    }
    EXPECT_EQ(state.stats.busyViolations, 0u);
    EXPECT_EQ(state.stats.lcdTimingViolations, 0u);
}

} // namespace

namespace {

// NXP's PCF8574 takes every byte of a write; TI's takes the first and
// ignores the rest (SCPS068). The driver finds out which at set-up and
// groups its transactions to suit, so both show the text.
class DisplayOnEitherExpander : public DisplayOnBoard,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(DisplayOnEitherExpander, ShowsTheTextWithTheWritesThePartTakes)
{
    config.expander = GetParam() ? board::Pcf8574::Variant::Ti : board::Pcf8574::Variant::Nxp;
    int fd = bringUp();
    ASSERT_GE(fd, 0);
    uint64_t before = transactions();
    lcdPuts(fd, "either part");
    EXPECT_EQ(rows().substr(0, 16), "either part     ");
    EXPECT_EQ(state.stats.busyViolations, 0u);
    EXPECT_EQ(state.stats.lcdTimingViolations, 0u);
    // 11 characters from the cell the address counter points at: one
    // transaction on NXP's part, one for each of their 4 expander bytes (and
    // RS's own byte) on TI's.
    uint64_t sent = transactions() - before;
    if (GetParam()) {
        EXPECT_GE(sent, 11u * 4);
    } else {
        EXPECT_EQ(sent, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, DisplayOnEitherExpander, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Ti" : "Nxp";
                         });

} // namespace

namespace {

// The module loses power and comes back while nothing is sent; the next
// character needs no address move, so the driver's first byte after the
// quiet spell is data. Once it has set the module up again, that character
// must still land in its own cell.
TEST_F(DisplayOnBoard, CharacterAfterAnUnseenPowerCycleLandsInItsCell)
{
    int fd = bringUpShowingAReading();
    delay(100);
    board->backpack().powerOn(state.nowNs);
    delay(100);
    lcdPosition(fd, 15, 0);
    lcdPuts(fd, "X");
    EXPECT_EQ(rows(), "Voltage: 1.00 VX\n ADC0832 DVM 5V \n");
}

} // namespace

namespace {

// A backpack whose controller does not answer: said once on standard error,
// set-up still succeeds, and once a controller answers (here the module is
// built anew with one, the board's state kept) it is set up and shown what
// the program wrote, as after a power cycle.
TEST_F(DisplayOnBoard, MissingControllerIsSaidOnceAndSetUpWhenItAnswers)
{
    config.noLcd = true;
    testing::internal::CaptureStderr();
    int fd = bringUp();
    ASSERT_EQ(fd, 0) << "the program runs on";
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, " ADC0832 DVM 5V ");
    for (int cycle = 0; cycle < 3; cycle++) {
        lcdPosition(fd, 0, 0);
        lcdPuts(fd, "Voltage: 1.00 V");
        delay(500);
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "the backpack at 0x27 answers, but no display controller does: check the "
                    "module's header pins; voltmeter-check tells more\n");

    config.noLcd = false;
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    delay(1100);
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "Voltage: 1.00 V");
    EXPECT_EQ(rows(), "Voltage: 1.00 V \n ADC0832 DVM 5V \n");
    EXPECT_EQ(state.stats.busyViolations, 0u);
}

} // namespace
