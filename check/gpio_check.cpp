// The GPIO header: the chip found by its label, the user's right to it, and
// the converter's three lines free for the taking.
#include <wiringPi.h>

#include "ADC0832.h"
#include "wiring/pi_header.h"
#include "check/checks.h"
#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace check {

namespace {

using platform::Cause;
using platform::Fault;

const char *const PART = "gpio";

struct Line {
    int pin;
    const char *role;
};
const Line LINES[] = {{ADC_CS_PIN, "CS"}, {ADC_DIO_PIN, "DIO"}, {ADC_CLK_PIN, "CLK"}};

std::string lineName(int pin, const char *role)
{
    int bcm = wiring::bcmLine(pin);
    return format("line %d (header pin %d, the converter's %s)", bcm,
                  wiring::headerPin(bcm), role);
}

// Takes the line as the voltmeter starts it: CS an output driven high (the
// converter deselected), CLK an output driven low, DIO an input.
Cause take(const Line &line)
{
    if (line.pin == ADC_CS_PIN) {
        Cause cause = platform::backend::digitalWrite(line.pin, HIGH);
        if (cause.failed()) {
            return cause;
        }
    }
    return platform::backend::pinMode(line.pin, line.pin == ADC_DIO_PIN ? INPUT : OUTPUT);
}

} // namespace

std::string causeWords(const Cause &cause)
{
    std::string text = platform::describe(cause);
    size_t colon = text.find(": ");
    return colon != std::string::npos && colon < 5 ? text.substr(colon + 2) : text;
}

bool checkGpio(Report &report)
{
    Cause cause = platform::backend::setup();
    if (cause.failed()) {
        // The expander and the display do not need the header's GPIO.
        platform::busOnly();
    }
    if (cause.fault == Fault::BoardHasNoGpio) {
        report.fail(PART, "this machine has no GPIO header: run the check on the Raspberry Pi "
                          "that the converter is wired to; the converter is not checked");
        return false;
    }
    if (cause.failed()) {
        report.fail(PART, causeWords(cause) + "; the converter is not checked");
        return false;
    }
    report.ok(PART, "the header's chip is " + platform::backend::gpioName() +
                        ", and this user may use it");

    bool free = true;
    for (const Line &line : LINES) {
        cause = take(line);
        if (cause.fault == Fault::GpioLineBusy) {
            report.fail(PART, lineName(line.pin, line.role) + " is in use by \"" + cause.holder +
                                  "\": stop that program (the voltmeter's service: sudo "
                                  "systemctl stop voltmeter) and check again; the converter "
                                  "is not checked");
            free = false;
        } else if (cause.failed()) {
            report.fail(PART, causeWords(cause) + "; the converter is not checked");
            free = false;
        }
    }
    if (free) {
        int cs = wiring::bcmLine(ADC_CS_PIN);
        int dio = wiring::bcmLine(ADC_DIO_PIN);
        int clk = wiring::bcmLine(ADC_CLK_PIN);
        report.ok(PART, format("lines %d, %d and %d (header pins %d, %d and %d: the converter's "
                               "CS, DIO and CLK) are free, and now this check's",
                               cs, dio, clk, wiring::headerPin(cs),
                               wiring::headerPin(dio),
                               wiring::headerPin(clk)));
        // The library's own calls from here on.
        wiringPiSetup();
    } else {
        platform::busOnly();
    }
    return free;
}

} // namespace check
