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
        int fd = lcdInit(2, 16, 4, RS, E, BASE + 4, BASE + 5, BASE + 6, BASE + 7, 0, 0, 0, 0);
        digitalWrite(BACKLIGHT, HIGH);
        return fd;
    }

    uint64_t transactions() const { return state.stats.i2cTransactions; }
};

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

TEST_F(DisplayOnBoard, WarmStartFindsTheExpanderAsTheLastRunLeftIt)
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
    fd = lcdInit(2, 16, 4, RS, E, BASE + 4, BASE + 5, BASE + 6, BASE + 7, 0, 0, 0, 0);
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
    EXPECT_LT(lcdInit(2, 16, 4, RS, E, BASE + 4, BASE + 5, BASE + 6, BASE + 7, 0, 0, 0, 0), 0);
}

TEST_F(DisplayOnBoard, ExpanderThatStopsAnsweringFailsInit)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ASSERT_NE(pcf8574Setup(BASE, 0x27), 0);
    config.noDisplay = true;
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
    EXPECT_LT(lcdInit(2, 16, 4, RS, E, BASE + 4, BASE + 5, BASE + 6, BASE + 7, 0, 0, 0, 0), 0);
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
    uint64_t bytesBefore = state.stats.i2cBytes;
    (void)bytesBefore;
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "Voltage: 1.00 V");
    EXPECT_EQ(transactions(), before);
    lcdPosition(fd, 9, 0);
    lcdPuts(fd, "1.02 V");
    // One address move and the one cell that changed: two display bytes.
    uint64_t sent = transactions() - before;
#if LCD_I2C_STYLE == 3
    EXPECT_EQ(sent, 1u) << "one burst";
#elif LCD_I2C_STYLE == 1
    EXPECT_EQ(sent, state.stats.i2cBytes - bytesBefore) << "a transaction per expander byte";
    EXPECT_GE(sent, 8u);
#else
    EXPECT_EQ(sent, 2u) << "a transaction per display byte";
#endif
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

// hardware.md (?): TI's PCF8574 takes only the first data byte of a write.
// Only the one-byte-a-transaction style is safe with such a part.
TEST_F(DisplayOnBoard, ExpanderTakingOnlyFirstBytesNeedsOneByteTransactions)
{
    config.expanderTi = true; // only the first byte of a write reaches the latch
    int fd = bringUp();
    ASSERT_GE(fd, 0);
    lcdPuts(fd, "TI part");
#if LCD_I2C_STYLE == 1
    EXPECT_EQ(rows().substr(0, 16), "TI part         ");
#else
    EXPECT_NE(rows().substr(0, 16), "TI part         ");
#endif
}

} // namespace

namespace {

// The module loses power and comes back while nothing is sent; the next
// character needs no address move, so the driver's first byte after the
// quiet spell is data. Once it has set the module up again, that character
// must still land in its own cell.
TEST_F(DisplayOnBoard, CharacterAfterAnUnseenPowerCycleLandsInItsCell)
{
    int fd = bringUp();
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, " ADC0832 DVM 5V ");
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "Voltage: 1.00 V");
    delay(100);
    board->powerOnDisplay(state.nowNs);
    delay(100);
    lcdPosition(fd, 15, 0);
    lcdPuts(fd, "X");
    EXPECT_EQ(rows(), "Voltage: 1.00 VX\n ADC0832 DVM 5V \n");
}

} // namespace
