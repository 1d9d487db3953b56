// The arrow keys as the board's knob: escape sequences read by their
// grammar, and a flood of input taken a bounded piece at a time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "backends/sim/knob.h"
#include "board_fixture.h"

namespace {

constexpr double STEP = 5.0 / 256;

struct KeysCase {
    const char *name;
    std::string keys;
    double volts;
    std::string rest; // kept for the next read
};

void PrintTo(const KeysCase &c, std::ostream *os)
{
    *os << c.name;
}

class KnobKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KnobKeys, TurnTheInputAsTheTerminalMeansThem)
{
    const KeysCase &c = GetParam();
    std::string rest = "left over";
    EXPECT_NEAR(board::Knob::change(c.keys, &rest), c.volts, 1e-9);
    EXPECT_EQ(rest, c.rest);
}

std::string times(int n, const std::string &keys)
{
    std::string all;
    for (int i = 0; i < n; i++) {
        all += keys;
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, KnobKeys,
    ::testing::Values(
        KeysCase{"Up", "\x1b[A", STEP, ""}, KeysCase{"Down", "\x1b[B", -STEP, ""},
        KeysCase{"UpInApplicationMode", "\x1bOA", STEP, ""},
        KeysCase{"ShiftUpAndShiftDown", "\x1b[1;2A\x1b[1;2A\x1b[1;2B", 0.5, ""},
        // A stray Esc is a key of its own: it takes no arrow with it.
        KeysCase{"EscThenTenUps", "\x1b" + times(10, "\x1b[A"), 10 * STEP, ""},
        KeysCase{"EscLetterThenDown", "\x1bx\x1b[B", -STEP, ""},
        // Other keys' sequences are read whole and turn nothing.
        KeysCase{"PageUpAndRightThenUp", "\x1b[5~\x1b[C\x1b[1;5A\x1b[A", STEP, ""},
        KeysCase{"PlainKeys", "abc\r\n", 0, ""},
        // A sequence cut by the read is kept for the next one.
        KeysCase{"CutAfterEsc", "\x1b[A\x1b", STEP, "\x1b"},
        KeysCase{"CutInTheParameters", "\x1b[1;", 0, "\x1b[1;"},
        KeysCase{"CutAfterO", "\x1bO", 0, "\x1bO"},
        // ... but not when it runs on past any real key's length.
        KeysCase{"EndlessParameters", "\x1b[" + std::string(100, '1'), 0, ""}),
    [](const ::testing::TestParamInfo<KeysCase> &info) { return std::string(info.param.name); });

class KnobOnBoard : public OnBoard {};

// However much is waiting, one look takes a bounded piece and leaves the
// rest for the next: the program is never held up reading keys.
TEST_F(KnobOnBoard, AFloodOfInputIsTakenABoundedPieceALook)
{
    config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, 1.0};
    start();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(fcntl(p[1], F_SETFL, O_NONBLOCK), 0);
    std::string flood = times(4000, "\x1b[A"); // 12,000 bytes
    ssize_t written = write(p[1], flood.data(), flood.size());
    ASSERT_EQ(written, static_cast<ssize_t>(flood.size()));
    board::Knob knob;
    int looks = 0;
    pollfd in{p[0], POLLIN, 0};
    while (poll(&in, 1, 0) == 1 && looks < 1000) {
        knob.turn(*board, p[0]);
        looks++;
    }
    close(p[0]);
    close(p[1]);
    EXPECT_GE(looks, static_cast<int>(flood.size() / board::Knob::MAX_READ));
    // Every key was taken in the end: 4000 steps up from 1 V, capped at 5 V.
    EXPECT_DOUBLE_EQ(board->config().input.at(0), 5.0);
}

} // namespace
