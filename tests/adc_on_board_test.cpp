// The converter driver through the layer, against the ADC0832 model on the
// simulated board.
#include <gtest/gtest.h>

#include <lcd.h>
#include <pcf8574.h>
#include <unistd.h>
#include <wiringPi.h>

#include <fstream>
#include <iterator>

#include "src/ADC0832.h"
#include "board_fixture.h"

namespace {

using board::AnalogSource;

class AdcOnBoard : public OnBoard {
protected:
    void startWithCode(int code)
    {
        config.input = AnalogSource{AnalogSource::Kind::Fixed, code * 5.0 / 256};
        start();
        ASSERT_EQ(wiringPiSetup(), 0);
        ADC0832_Init();
    }

    // A trace of the board with the display set up on its backpack, into a
    // fresh file; the converter's wires alone when converterOnly.
    int startTracedWithDisplay(bool converterOnly)
    {
        char vcd[] = "/tmp/converter-trace-XXXXXX";
        int fd = mkstemp(vcd);
        EXPECT_GE(fd, 0);
        close(fd);
        config.tracePath = vcd;
        config.traceConverterOnly = converterOnly;
        startWithCode(178);
        EXPECT_NE(pcf8574Setup(64, 0x27), 0);
        pinMode(65, OUTPUT); // R/W low, as the voltmeter sets it
        digitalWrite(65, LOW);
        return initBackpackDisplay();
    }

    // What the trace holds so far.
    std::string traced()
    {
        board->flushTrace();
        std::ifstream in(config.tracePath);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // The trace's file gone, and the board without it.
    void endTrace()
    {
        unlink(config.tracePath.c_str());
        config.tracePath.clear();
        start();
    }
};

TEST_F(AdcOnBoard, EveryCodeReadsBackWithoutATimingViolation)
{
    for (int code = 0; code <= 255; code++) {
        startWithCode(code); // same board state, new input
        uint8_t got = 0;
        ASSERT_TRUE(ADC0832_Read(&got)) << "code " << code;
        ASSERT_EQ(got, code);
    }
    EXPECT_EQ(state.stats.conversions, 256u);
    EXPECT_EQ(state.stats.adcTimingViolations, 0u);
}

TEST_F(AdcOnBoard, ReadLeavesTheConverterDeselectedAndTheDataLineDrivenHigh)
{
    startWithCode(178);
    EXPECT_EQ(get_ADC_Result(), 178);
    const board::GpioState &gpio = state.gpio;
    EXPECT_EQ(gpio.mode[ADC_CS_PIN], OUTPUT);
    EXPECT_EQ(gpio.level[ADC_CS_PIN], HIGH);
    EXPECT_EQ(gpio.mode[ADC_CLK_PIN], OUTPUT);
    EXPECT_EQ(gpio.level[ADC_CLK_PIN], LOW);
    EXPECT_EQ(gpio.mode[ADC_DIO_PIN], OUTPUT);
    EXPECT_EQ(gpio.level[ADC_DIO_PIN], HIGH);
    EXPECT_EQ(state.adc.phase, board::Adc0832::Idle);
}

TEST_F(AdcOnBoard, HostAndConverterBothDriveTheLineFromTheThirdFallingEdgeToTheRelease)
{
    startWithCode(0);
    get_ADC_Result();
    uint64_t contention = board->contentionNs();
    // Falling edge 3, then a low half, a high half and a low half until the
    // pinMode INPUT of the first read pass: three waits of 2 us and the calls.
    EXPECT_GT(contention, 6000u);
    EXPECT_LT(contention, 9000u);
}

TEST_F(AdcOnBoard, CorruptedSecondCopyIsReportedAndTheNextReadIsGoodAgain)
{
    config.faults.events = {{board::FaultKind::BadRead, 2, 0}};
    startWithCode(200);
    uint8_t code = 0;
    EXPECT_TRUE(ADC0832_Read(&code));
    EXPECT_EQ(code, 200);
    EXPECT_FALSE(ADC0832_Read(&code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(ADC0832_Read(&code));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(state.gpio.level[ADC_CS_PIN], HIGH) << "a failed read still deselects";
}

TEST_F(AdcOnBoard, StuckDataLineReadsAsFullScaleOrZeroAndAgrees)
{
    config.faults.stuckLow = true;
    startWithCode(100);
    uint8_t code = 1;
    EXPECT_TRUE(ADC0832_Read(&code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(state.stats.conversions, 0u) << "with DI stuck low no start bit arrives";

    config.faults.stuckLow = false;
    config.faults.stuckHigh = true;
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    EXPECT_TRUE(ADC0832_Read(&code));
    EXPECT_EQ(code, 255);
}

// The data line with nothing driving it reads its pull resistor; with none,
// it reads at random and the board counts each such read.
TEST_F(AdcOnBoard, AnUndrivenDataLineReadsItsPullResistorOrFloats)
{
    startWithCode(100);
    pinMode(ADC_DIO_PIN, INPUT);
    EXPECT_EQ(digitalRead(ADC_DIO_PIN), LOW) << "the power-on pull-down of GPIO 23";
    pullUpDnControl(ADC_DIO_PIN, PUD_UP);
    EXPECT_EQ(digitalRead(ADC_DIO_PIN), HIGH);
    pullUpDnControl(ADC_DIO_PIN, PUD_DOWN);
    EXPECT_EQ(digitalRead(ADC_DIO_PIN), LOW);
    EXPECT_EQ(state.stats.floatingReads, 0u);

    pullUpDnControl(ADC_DIO_PIN, PUD_OFF);
    int highs = 0;
    for (int i = 0; i < 64; i++) {
        highs += digitalRead(ADC_DIO_PIN);
    }
    EXPECT_GT(highs, 8);
    EXPECT_LT(highs, 56);
    EXPECT_EQ(state.stats.floatingReads, 64u);
    uint8_t code = 0;
    EXPECT_TRUE(ADC0832_Read(&code)) << "a converter that drives DO is not disturbed";
    EXPECT_EQ(code, 100);
}

struct Stuck {
    const char *fault;
    int level;
};

void PrintTo(const Stuck &c, std::ostream *os)
{
    *os << "stuck " << c.fault;
}

class StuckDataLine : public AdcOnBoard, public ::testing::WithParamInterface<Stuck> {};

// An output read back is the line as it stands; driving it against the
// short is contention, at different levels.
TEST_P(StuckDataLine, ReadsTheStuckLevelAndCountsTheFight)
{
    const Stuck &c = GetParam();
    (std::string(c.fault) == "low" ? config.faults.stuckLow : config.faults.stuckHigh) = true;
    startWithCode(100);
    pinMode(ADC_DIO_PIN, OUTPUT);
    for (int level : {HIGH, LOW}) {
        digitalWrite(ADC_DIO_PIN, level);
        delayMicroseconds(10);
        EXPECT_EQ(digitalRead(ADC_DIO_PIN), c.level) << "driven " << level;
    }
    digitalWrite(ADC_DIO_PIN, !c.level);
    uint64_t before = state.stats.conflictNs;
    delayMicroseconds(100);
    EXPECT_GE(board->contentionNs(), 100000u);
    EXPECT_GE(state.stats.conflictNs - before, 100000u);
}

INSTANTIATE_TEST_SUITE_P(Levels, StuckDataLine,
                         ::testing::Values(Stuck{"low", LOW}, Stuck{"high", HIGH}),
                         [](const ::testing::TestParamInfo<Stuck> &info) {
                             return std::string(info.param.fault);
                         });

// A converter without power leaves DO open whatever it is sent.
TEST_F(AdcOnBoard, AConverterThatIsOffLeavesTheLineToItsPullResistor)
{
    config.faults.converterOff = true;
    startWithCode(100);
    for (int pud : {PUD_UP, PUD_DOWN}) {
        pullUpDnControl(ADC_DIO_PIN, pud);
        uint8_t code = 1;
        EXPECT_TRUE(ADC0832_Read(&code));
        EXPECT_EQ(code, pud == PUD_UP ? 255 : 0);
    }
    EXPECT_EQ(state.stats.reads, 2u) << "the host still clocked it";
}

// A trace of the converter alone (the page's read picture) declares and
// draws the converter's wires and leaves the bus and the backpack out, while
// the display is written as before; the full trace has them all.
TEST_F(AdcOnBoard, ATraceOfTheConverterAloneLeavesTheBusOut)
{
    for (bool converterOnly : {false, true}) {
        SCOPED_TRACE(converterOnly ? "converter only" : "every wire");
        int display = startTracedWithDisplay(converterOnly);
        ASSERT_GE(display, 0);
        lcdPuts(display, "7");
        EXPECT_EQ(get_ADC_Result(), 178);
        std::string trace = traced();
        EXPECT_NE(trace.find(" CS $end"), std::string::npos);
        EXPECT_NE(trace.find(" DIO $end"), std::string::npos);
        for (const char *busWire : {" SCL $end", " SDA $end", "$scope module backpack $end"}) {
            EXPECT_EQ(trace.find(busWire) == std::string::npos, converterOnly) << busWire;
        }
        EXPECT_EQ(rows().substr(0, 1), "7");
        endTrace(); // closes the trace before the next pass
    }
}

// The page's recording: a trace of the converter alone, restarted as one of
// the whole board (the bus drawn, the backpack's port declared), then as one
// of the converter alone again.
TEST_F(AdcOnBoard, ATraceSwitchesBetweenTheConverterAndTheWholeBoard)
{
    int display = startTracedWithDisplay(true);
    ASSERT_GE(display, 0);
    for (bool whole : {true, false, true}) {
        SCOPED_TRACE(whole ? "whole board" : "converter alone");
        std::string error;
        board->traceWholeBoard(whole);
        EXPECT_EQ(board->tracingWholeBoard(), whole);
        EXPECT_TRUE(board->restartTrace(&error)) << error;
        lcdPuts(display, "7");
        EXPECT_EQ(get_ADC_Result(), 178);
        std::string trace = traced();
        EXPECT_NE(trace.find(" CS $end"), std::string::npos);
        size_t scl = trace.find(" SCL $end");
        EXPECT_EQ(scl != std::string::npos, whole);
        EXPECT_EQ(trace.find("$scope module backpack $end") != std::string::npos, whole);
        if (scl != std::string::npos) {
            // Its edges drawn, from a released bus: high at the start.
            size_t idAt = trace.rfind(' ', scl - 1) + 1;
            std::string id = trace.substr(idAt, scl - idAt);
            size_t dump = trace.find("$dumpvars");
            EXPECT_NE(trace.find("\n1" + id + "\n", dump), std::string::npos);
            EXPECT_NE(trace.find("\n0" + id + "\n", dump), std::string::npos);
        }
    }
    endTrace();
}

} // namespace
