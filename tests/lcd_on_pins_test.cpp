// The display driver on the board's own GPIO pins, with no expander: each
// nibble is set on D4..D7 and RS, then latched by a pulse of E. What the
// controller would latch is read back from the recorded pin writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <lcd.h>
#include <wiringPi.h>

#include "board/chips/hd44780.h"
#include "board/stats.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "recording_backend.h"

namespace {

constexpr int RS = 0, E = 1, D4 = 2, D5 = 3, D6 = 4, D7 = 5;

struct Latched {
    bool rs;
    int nibble;
};

// The nibbles latched on falling edges of E, from the levels the pins held.
std::vector<Latched> latchedNibbles(const std::vector<Call> &calls)
{
    std::map<int, int> level;
    std::vector<Latched> out;
    for (const Call &c : calls) {
        if (c.name != "digitalWrite") {
            continue;
        }
        if (c.pin == E && level[E] == HIGH && c.value == LOW) {
            int nibble = level[D4] | level[D5] << 1 | level[D6] << 2 | level[D7] << 3;
            out.push_back({level[RS] == HIGH, nibble});
        }
        level[c.pin] = c.value;
    }
    return out;
}

TEST(LcdOnPins, InitialisesIn4BitModeAndWritesWholeBytesAsTwoNibbles)
{
    platform::reset();
    ASSERT_EQ(wiringPiSetup(), 0);
    recording() = Recording{};
    int fd = lcdInit(2, 16, 4, RS, E, D4, D5, D6, D7, 0, 0, 0, 0);
    ASSERT_EQ(fd, 0);
    lcdPosition(fd, 3, 1);
    lcdPuts(fd, "Hi");
    std::vector<Latched> nibbles = latchedNibbles(recording().calls);

    // 0x3 three times and 0x2 alone, then whole bytes, high nibble first.
    ASSERT_GE(nibbles.size(), 4u);
    std::vector<int> first = {nibbles[0].nibble, nibbles[1].nibble, nibbles[2].nibble,
                              nibbles[3].nibble};
    EXPECT_EQ(first, (std::vector<int>{0x3, 0x3, 0x3, 0x2}));
    std::vector<std::pair<bool, int>> bytes;
    for (size_t i = 4; i + 1 < nibbles.size(); i += 2) {
        EXPECT_EQ(nibbles[i].rs, nibbles[i + 1].rs);
        bytes.push_back({nibbles[i].rs, nibbles[i].nibble << 4 | nibbles[i + 1].nibble});
    }
    std::vector<std::pair<bool, int>> expected = {
        {false, 0x28}, {false, 0x08}, {false, 0x01}, {false, 0x06}, {false, 0x0C},
        {false, 0x80 | 0x43}, {true, 'H'}, {true, 'i'}};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(nibbles.size() % 2, 0u);
    platform::reset();
}

// The controller model on the pins: what the voltmeter's loop shows for
// more than 10 s of device time, through the periodic redraws (each one a
// resynchronisation), keeps every wait the controller needs at the slowest
// oscillator the data sheet allows and at the typical one.
struct Wires {
    board::Hd44780 *model;
    bool rs = false, e = false;
    uint8_t data = 0;
};

class LcdOnPinsModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(LcdOnPinsModel, KeepsTheControllersWaitsThroughRedraws)
{
    board::Hd44780Timing timing;
    timing.oscillatorKhz = GetParam();
    board::Hd44780State lcd{};
    board::Stats stats{};
    uint64_t startNs = platform::backend::nowNs();
    board::Hd44780::powerOn(lcd, startNs, timing);
    board::Hd44780 model(lcd, stats, timing);
    Wires wires{&model};

    platform::reset();
    ASSERT_EQ(wiringPiSetup(), 0);
    recording() = Recording{};
    recording().callNs = 200; // the board's GPIO call
    recording().delaysPass = true;
    recording().writeContext = &wires;
    recording().onWrite = [](void *context, int pin, int value, uint64_t t) {
        auto *w = static_cast<Wires *>(context);
        if (pin == RS) {
            w->rs = value != 0;
        } else if (pin == E) {
            w->e = value != 0;
        } else if (pin >= D4 && pin <= D7) {
            uint8_t bit = static_cast<uint8_t>(1u << (pin - D4));
            w->data = static_cast<uint8_t>(value != 0 ? w->data | bit : w->data & ~bit);
        }
        w->model->setLines(w->rs, false, w->e, w->data, t);
    };
    int fd = lcdInit(2, 16, 4, RS, E, D4, D5, D6, D7, 0, 0, 0, 0);
    ASSERT_EQ(fd, 0);
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, " ADC0832 DVM 5V ");
    char expected[17] = {};
    for (int cycle = 0; cycle < 110; cycle++) {
        lcdPosition(fd, 0, 0);
        lcdPrintf(fd, "Voltage: ");
        lcdPosition(fd, 9, 0);
        lcdPrintf(fd, "%2.2f V", cycle * 5.0 / 255);
        snprintf(expected, sizeof expected, "Voltage: %2.2f V ", cycle * 5.0 / 255);
        delay(100);
    }
    uint64_t ranNs = platform::backend::nowNs() - startNs;
    std::string rows[2];
    for (int row = 0; row < 2; row++) {
        for (int col = 0; col < 16; col++) {
            rows[row] += static_cast<char>(model.shown(row, col));
        }
    }
    // The three 0x3 nibbles and the 0x2 of a set-up or a redraw.
    std::vector<Latched> nibbles = latchedNibbles(recording().calls);
    int resynchronisations = 0;
    for (size_t i = 0; i + 3 < nibbles.size(); i++) {
        resynchronisations += !nibbles[i].rs && nibbles[i].nibble == 3 && nibbles[i + 1].nibble == 3 &&
                              nibbles[i + 2].nibble == 3 && nibbles[i + 3].nibble == 2;
    }
    recording() = Recording{};
    platform::reset();
    EXPECT_GE(ranNs, 10000000000ull) << "10 s of device time";
    EXPECT_GE(resynchronisations, 1 + 4) << "the set-up and a redraw every 1.89 s";
    EXPECT_EQ(stats.busyViolations, 0u);
    EXPECT_EQ(stats.lcdTimingViolations, 0u);
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(rows[1], " ADC0832 DVM 5V ");
}

INSTANTIATE_TEST_SUITE_P(Oscillators, LcdOnPinsModel, ::testing::Values(190u, 270u),
                         [](const ::testing::TestParamInfo<unsigned> &info) {
                             return "At" + std::to_string(info.param) + "kHz";
                         });

} // namespace
