// The converter: its data line driven both ways and read back with the
// converter deselected, conversions under the line's pull-up and then its
// pull-down, and the time a GPIO call takes against the clock's budget.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <wiringPi.h>

#include "ADC0832.h"
#include "wiring/pi_header.h"
#include "check/checks.h"
#include "platform/backend.h"

namespace check {

namespace {

const char *const PART = "converter";
using wiring::VOLTS_PER_CODE;
// A read may fail now and then (a pre-empted thread); fewer agreeing than
// this share is a fault.
constexpr double AGREEING_AT_LEAST = 0.95;
constexpr int TIMED_CALLS = 1000;

int headerPinOf(int pin)
{
    return wiring::headerPin(wiring::bcmLine(pin));
}

// With CS high the converter ignores DI and leaves DO open: a line that
// does not follow the host is held by something else.
bool lineFollows(Report &report)
{
    pinMode(ADC_DIO_PIN, OUTPUT);
    digitalWrite(ADC_DIO_PIN, HIGH);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    int high = digitalRead(ADC_DIO_PIN);
    digitalWrite(ADC_DIO_PIN, LOW);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    int low = digitalRead(ADC_DIO_PIN);
    pinMode(ADC_DIO_PIN, INPUT);
    int pin = headerPinOf(ADC_DIO_PIN);
    if (high == HIGH && low == LOW) {
        report.ok(PART, format("DIO (header pin %d) follows the pin: it reads high when driven "
                               "high and low when driven low",
                               pin));
        return true;
    }
    std::string stuck = high == LOW && low == LOW     ? "stuck low: it reads low when driven high"
                        : high == HIGH && low == HIGH ? "stuck high: it reads high when driven low"
                                                      : "reads the opposite of what is driven";
    report.fail(PART, format("DIO (header pin %d) is %s; with CS high nothing else may drive "
                             "it: look for a short to %s, a solder bridge, or a converter wired "
                             "the wrong way round (DI pin 5, DO pin 6); no reads were taken",
                             pin, stuck.c_str(), high == LOW ? "ground" : "3.3 V or 5 V"));
    return false;
}

struct Reads {
    int taken = 0;
    int agreeing = 0;
    int low = 255, high = 0;
    bool allFullScale = true; // every read agreed at 255
    bool allZero = true;      // every read agreed at 0
};

Reads convert(int count, int pud)
{
    pullUpDnControl(ADC_DIO_PIN, pud);
    Reads r;
    for (int i = 0; i < count; i++) {
        uint8_t code = 0;
        bool agreed = ADC0832_Read(&code);
        r.taken++;
        r.allFullScale = r.allFullScale && agreed && code == 255;
        r.allZero = r.allZero && agreed && code == 0;
        if (agreed) {
            r.agreeing++;
            r.low = std::min<int>(r.low, code);
            r.high = std::max<int>(r.high, code);
        }
        delayMicroseconds(10);
    }
    return r;
}

void conversions(Report &report, int count, bool tooSlow)
{
    Reads up = convert(count, PUD_UP);
    Reads down = convert(count, PUD_DOWN);
    int taken = up.taken + down.taken;
    int agreeing = up.agreeing + down.agreeing;
    if (up.allFullScale && down.allZero) {
        report.fail(PART, format("the converter does not drive DO: all %d reads follow the "
                                 "line's pull resistor (code 255 with the pull-up, 0 with the "
                                 "pull-down); check CS (header pin %d) and CLK (header pin %d) "
                                 "to the converter, its power (VCC pin 8, GND pin 4), and that "
                                 "DI and DO (pins 5 and 6) are joined to header pin %d",
                                 taken, headerPinOf(ADC_CS_PIN), headerPinOf(ADC_CLK_PIN),
                                 headerPinOf(ADC_DIO_PIN)));
        return;
    }
    int low = std::min(up.low, down.low);
    int high = std::max(up.high, down.high);
    std::string readings =
        agreeing == 0 ? "no reading"
        : low == high ? format("the reading %.2f V, code %d", low * VOLTS_PER_CODE, low)
                      : format("readings %.2f V to %.2f V, codes %d to %d", low * VOLTS_PER_CODE,
                               high * VOLTS_PER_CODE, low, high);
    if (agreeing < taken * AGREEING_AT_LEAST && tooSlow) {
        report.fail(PART, format("only %d of %d reads had two copies that agree, with %s: on this "
                                 "machine a clock pulse outlasts what the converter allows (the "
                                 "GPIO call time below)",
                                 agreeing, taken, readings.c_str()));
        return;
    }
    if (agreeing < taken * AGREEING_AT_LEAST) {
        report.fail(PART, format("only %d of %d reads had two copies that agree, with %s: bits are "
                                 "lost on the way; check DIO's wiring (header pin %d to the "
                                 "converter's DI and DO) for a loose contact, keep the wires "
                                 "short, and see that nothing else loads the Pi",
                                 agreeing, taken, readings.c_str(), headerPinOf(ADC_DIO_PIN)));
        return;
    }
    std::string edge = high == 0    ? "; 0 V on CH0 is a reading, not a fault"
                       : low == 255 ? "; full scale (5 V or more on CH0) is a reading, not a fault"
                                    : "";
    report.ok(PART, format("%d of %d reads agree, under the pull-up and the pull-down alike: "
                           "%s; the converter drives DO%s",
                           agreeing, taken, readings.c_str(), edge.c_str()));
}

struct CallTime {
    double medianUs, slowestUs; // one GPIO call
    double pulseUs;             // the median clock pulse, as a read times it
    bool tooSlow() const { return pulseUs > ADC_MAX_CLOCK_HIGH_US; }
};

constexpr int TIMED_PULSES = 200;

// A GPIO call's time, and the longest clock pulse of a read as the read
// times it: from micros() before the clock rises, through the clock and
// the data line driven high, the half period's wait and the clock's fall,
// to micros() after. With chip select high the converter hears none of it.
CallTime callTime()
{
    std::vector<uint64_t> each(TIMED_CALLS);
    for (uint64_t &ns : each) {
        uint64_t start = platform::backend::nowNs();
        digitalWrite(ADC_CLK_PIN, LOW);
        ns = platform::backend::nowNs() - start;
    }
    std::sort(each.begin(), each.end());
    std::vector<unsigned> pulses(TIMED_PULSES);
    pinMode(ADC_DIO_PIN, OUTPUT);
    for (unsigned &us : pulses) {
        unsigned rose = micros();
        digitalWrite(ADC_CLK_PIN, HIGH);
        digitalWrite(ADC_DIO_PIN, HIGH);
        delayMicroseconds(ADC_HALF_CLOCK_US);
        digitalWrite(ADC_CLK_PIN, LOW);
        us = micros() - rose;
    }
    std::sort(pulses.begin(), pulses.end());
    return CallTime{static_cast<double>(each[each.size() / 2]) / 1e3,
                    static_cast<double>(each.back()) / 1e3,
                    static_cast<double>(pulses[pulses.size() / 2])};
}

void sayCallTime(Report &report, const CallTime &t)
{
    std::string figures = format("one GPIO call takes %.1f us (the median of %d; the slowest "
                                 "%.1f us), and a clock pulse as a read makes it %.0f us, "
                                 "against the %d us it may stay high",
                                 t.medianUs, TIMED_CALLS, t.slowestUs, t.pulseUs,
                                 ADC_MAX_CLOCK_HIGH_US);
    if (t.tooSlow()) {
        report.fail(PART, figures + ": every read fails (-.-- V); use a Pi that is not this "
                                    "busy, or a kernel without a debugger or tracer on GPIO");
    } else {
        report.ok(PART, figures);
    }
}

} // namespace

void checkConverter(Report &report, int reads)
{
    ADC0832_Init();
    CallTime time = callTime();
    if (lineFollows(report)) {
        conversions(report, reads, time.tooSlow());
    }
    sayCallTime(report, time);
    // As at power-on: the pull-down of GPIO 22 to 24.
    pullUpDnControl(ADC_DIO_PIN, PUD_DOWN);
}

} // namespace check
