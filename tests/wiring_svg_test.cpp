// The board's wiring picture: a wire for each level the board reports, and
// each fault marked where the configuration puts it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <wiringPi.h>

#include "board/views/wiring_svg.h"
#include "board_fixture.h"

namespace {

// Collects the text that follows each occurrence of `open`, up to the next `close`, in document
// order with duplicates kept. With `data-fault="` as the opening and a quote as the close,
// `data-fault="no-lcd"` yields no-lcd. An opening with no close after it yields the rest of the
// text, since substr cuts an oversized count at the end.
std::vector<std::string> between(const std::string &text, const std::string &open, char close)
{
    std::vector<std::string> found;
    for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
        size_t start = at + open.size();
        found.push_back(text.substr(start, text.find(close, start) - start));
    }
    return found;
}

class Wiring : public OnBoard {};

// The picture's wires and the board's levels name the same wires, in the
// same order, and each level is 1, 0 or, for the data line, z.
TEST_F(Wiring, DrawsAWireForEachLevelTheBoardReports)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    std::vector<std::string> names, levels;
    std::istringstream words(board->wireLevels());
    // Each word has the form NAME=LEVEL. A word without '=' would land whole in both lists,
    // because npos + 1 wraps to 0, and the level check below would then fail on it.
    for (std::string word; words >> word;) {
        names.push_back(word.substr(0, word.find('=')));
        levels.push_back(word.substr(word.find('=') + 1));
    }
    // Comparing whole vectors makes a missing, extra or swapped wire fail, not just a wrong name.
    EXPECT_EQ(between(board::wiringSvg(config), "data-wire=\"", '"'), names);
    for (size_t i = 0; i < names.size(); i++) {
        EXPECT_TRUE(levels[i] == "0" || levels[i] == "1" || (names[i] == "DIO" && levels[i] == "z"))
            << names[i] << "=" << levels[i];
    }
    // The header's pins from the wiring's facts.
    const std::string svg = board::wiringSvg(config);
    // These are physical header positions with Broadcom GPIO numbers, not wiringPi's own
    // numbering, where the first three are 3, 4 and 5.
    for (const char *pin : {"pin 15, GPIO 22", "pin 16, GPIO 23", "pin 18, GPIO 24", "pin 3, GPIO 2 SDA",
                            "pin 5, GPIO 3 SCL"}) {
        EXPECT_NE(svg.find(pin), std::string::npos) << pin;
    }
}

TEST_F(Wiring, AStuckDataLineIsAtItsLevelAndAFloatingOneIsDrivenByNothing)
{
    config.faults.stuckLow = true;
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    EXPECT_NE(board->wireLevels().find("DIO=0"), std::string::npos) << board->wireLevels();
    config.faults.stuckLow = false;
    // Started again after the fault is cleared, so the levels below come from a board set up
    // without it.
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    pinMode(wiring::ADC_DIO, INPUT);
    // With the pin an input and its pull resistor off, nothing sets the line and it reads z. The
    // pull-up alone then turns it to 1.
    pullUpDnControl(wiring::ADC_DIO, PUD_OFF);
    EXPECT_NE(board->wireLevels().find("DIO=z"), std::string::npos) << board->wireLevels();
    pullUpDnControl(wiring::ADC_DIO, PUD_UP);
    EXPECT_NE(board->wireLevels().find("DIO=1"), std::string::npos) << board->wireLevels();
}

// One row of the table: `make` alters a default configuration, and `marks` lists the data-fault
// values the picture must then hold, in the order they are drawn.
struct Marked {
    const char *name;
    void (*make)(board::Config *);
    std::vector<std::string> marks;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Marked's namespace.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Marked &m, std::ostream *os)
{
    *os << m.name;
}

class WiringFault : public ::testing::TestWithParam<Marked> {};

TEST_P(WiringFault, IsMarkedWhereItIs)
{
    board::Config config;
    GetParam().make(&config);
    // The whole list is compared, so a mark too many fails as well, and the None row demands a
    // picture without marks.
    EXPECT_EQ(between(board::wiringSvg(config), "data-fault=\"", '"'), GetParam().marks);
}

// The last argument builds each test's name from its row, so row names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, WiringFault,
    ::testing::Values(
        Marked{"None", [](board::Config *) {}, {}},
        Marked{"StuckHigh", [](board::Config *c) { c->faults.stuckHigh = true; }, {"stuck-high"}},
        Marked{"ConverterOff", [](board::Config *c) { c->faults.converterOff = true; }, {"converter-off"}},
        Marked{"At0x3F", [](board::Config *c) { c->expanderAddress = 0x3F; }, {"expander-address"}},
        Marked{"At0x26", [](board::Config *c) { c->expanderAddress = 0x26; }, {"expander-address"}},
        Marked{"Ti", [](board::Config *c) { c->expander = board::Pcf8574::Variant::Ti; }, {"ti"}},
        Marked{"NoDisplay", [](board::Config *c) { c->noDisplay = true; }, {"no-display"}},
        Marked{"NoLcd", [](board::Config *c) { c->noLcd = true; }, {"no-lcd"}},
        Marked{"NoGpio", [](board::Config *c) { c->noGpio = true; }, {"no-gpio"}},
        Marked{"OpenJoint", [](board::Config *c) { c->faults.openJoint = wiring::PORT_DATA[2]; }, {"bad-joint"}},
        Marked{"TwoAtOnce",
               [](board::Config *c) {
                   // Two independent faults must both show, neither hiding the other.
                   c->faults.stuckLow = true;
                   c->noLcd = true;
               },
               {"stuck-low", "no-lcd"}}),
    [](const ::testing::TestParamInfo<Marked> &info) { return std::string(info.param.name); });

} // namespace
