// The display controller behind the backpack. With R/W high the HD44780
// puts its busy flag and address counter on D7..D4, one nibble per E pulse,
// high nibble first; through the PCF8574 the host releases those port lines
// (writes them high) and reads the pins while E is high. A backpack without
// a controller reads all ones: busy for ever.
#include <cstdint>

#include <lcd.h>
#include <wiringPi.h>

#include "check/checks.h"
#include "platform/backend.h"
#include "platform/platform.h"

namespace check {

namespace {

const char *const PART = "display";

// Exactly 16 characters, as the voltmeter shows it on row 1.
constexpr const char *CAPTION = " ADC0832 DVM 5V ";
constexpr const char *BLANK_ROW = "                ";
// Every dot of a cell on: character code 0xFF of the HD44780's ROM.
constexpr unsigned char FULL_BLOCK = 0xFF;
// A clear takes 1.52 ms at 270 kHz; a slow module, a little more.
constexpr uint64_t READY_WITHIN_NS = 10 * 1000 * 1000;

constexpr uint8_t bit(int port)
{
    return static_cast<uint8_t>(1u << port);
}
constexpr uint8_t DATA_BITS = 0xF0;

struct Status {
    bool busy;
    uint8_t counter;
};

// One read cycle of the busy flag and address counter: RS low, R/W high,
// the data lines released, two E pulses. Leaves the port as it found it, so
// that the display driver's idea of RS stays true.
platform::Cause readStatus(platform::Pcf8574Node &node, Status *status)
{
    uint8_t before = node.latch();
    uint8_t idle = static_cast<uint8_t>((before & ~(bit(PORT_RS) | bit(PORT_E))) |
                                        bit(PORT_RW) | DATA_BITS);
    uint8_t nibbles[2] = {};
    for (uint8_t &nibble : nibbles) {
        uint8_t enabled = static_cast<uint8_t>(idle | bit(PORT_E));
        uint8_t pins = 0;
        platform::Cause cause = node.writePort(&idle, 1);
        if (!cause.failed()) {
            cause = node.writePort(&enabled, 1);
        }
        if (!cause.failed()) {
            cause = node.readPort(&pins);
        }
        if (cause.failed()) {
            return cause;
        }
        nibble = static_cast<uint8_t>(pins >> 4);
    }
    platform::Cause cause = node.writePort(&idle, 1);
    if (!cause.failed()) {
        cause = node.writePort(&before, 1);
    }
    uint8_t byte = static_cast<uint8_t>(nibbles[0] << 4 | nibbles[1]);
    status->busy = (byte & 0x80) != 0;
    status->counter = byte & 0x7F;
    return cause;
}

// Reads the status until the busy flag clears, or the time is up.
platform::Cause waitReady(platform::Pcf8574Node &node, Status *status)
{
    uint64_t until = platform::backend::nowNs() + READY_WITHIN_NS;
    platform::Cause cause;
    do {
        cause = readStatus(node, status);
    } while (!cause.failed() && status->busy && platform::backend::nowNs() < until);
    return cause;
}

void fillRow(int fd, int row, unsigned char ch)
{
    lcdPosition(fd, 0, row);
    for (int col = 0; col < 16; col++) {
        lcdPutchar(fd, ch);
    }
}

} // namespace

void checkDisplay(Report &report, int address, int expected)
{
    if (address < 0) {
        return;
    }
    platform::Pcf8574Node *node = platform::state().expanderOf(EXPANDER_PIN_BASE);
    if (node == nullptr || node->address() != address) {
        return;
    }
    std::string where = address == expected ? "" : format(" (at 0x%02X)", address);
    const int rw = EXPANDER_PIN_BASE + PORT_RW;
    pinMode(rw, OUTPUT);
    digitalWrite(rw, LOW);
    int fd = lcdInit(2, 16, 4, EXPANDER_PIN_BASE + PORT_RS, EXPANDER_PIN_BASE + PORT_E,
                     EXPANDER_PIN_BASE + PORT_DATA[0], EXPANDER_PIN_BASE + PORT_DATA[1],
                     EXPANDER_PIN_BASE + PORT_DATA[2], EXPANDER_PIN_BASE + PORT_DATA[3], 0, 0, 0,
                     0);
    if (fd < 0) {
        report.fail(PART, "the display could not be set up" + where +
                              ": the backpack stopped answering; check its wires and power");
        return;
    }
    digitalWrite(EXPANDER_PIN_BASE + PORT_BACKLIGHT, HIGH);
    lcdClear(fd);

    Status cleared{}, written{};
    platform::Cause cause = waitReady(*node, &cleared);
    if (!cause.failed() && !cleared.busy) {
        fillRow(fd, 0, ' ');
        lcdPosition(fd, 0, 0);
        lcdPutchar(fd, FULL_BLOCK);
        cause = waitReady(*node, &written);
    }
    if (cause.failed()) {
        report.fail(PART, causeWords(cause) + where);
        return;
    }
    if (cleared.busy) {
        report.fail(PART, "no display controller answers behind the expander" + where +
                              ": its busy flag never clears and D4 to D7 read high; the display "
                              "is missing, or its header is not soldered to the backpack");
        return;
    }
    if (cleared.counter != 0x00 || written.busy || written.counter != 0x01) {
        report.fail(PART, format("the controller answers%s, but its address counter does not "
                                 "follow a write (0x%02X after a clear, then 0x%02X after one "
                                 "character, for 0x00 and 0x01): check the solder joints of D4 "
                                 "to D7 between the backpack and the display",
                                 where.c_str(), cleared.counter, written.counter));
        return;
    }
    report.ok(PART, "the controller answers" + where +
                        ": its busy flag clears, and its address counter follows a write "
                        "(0x00, then 0x01)");

    fillRow(fd, 0, FULL_BLOCK);
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, CAPTION);
    report.ok(PART, "display controller answers; if you see no characters, turn the contrast "
                    "trimmer on the backpack");
    delay(PATTERN_MS);
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, BLANK_ROW);
}

} // namespace check
