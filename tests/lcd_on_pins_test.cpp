// The display driver on the board's own GPIO pins, with no expander: each
// nibble is set on D4..D7 and RS, then latched by a pulse of E. What the
// controller would latch is read back from the recorded pin writes.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <lcd.h>
#include <wiringPi.h>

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

} // namespace
