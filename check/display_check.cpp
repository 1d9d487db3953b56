// The display controller behind the backpack. With R/W high the HD44780
// puts its busy flag and address counter on D7..D4, one nibble per E pulse,
// high nibble first; through the PCF8574 the host releases those port lines
// (writes them high) and reads the pins while E is high. A backpack without
// a controller reads all ones: busy for ever.
#include <algorithm>
#include <csignal>
#include <cstdint>

#include <lcd.h>
#include <wiringPi.h>

#include "check/checks.h"
#include "platform/backend.h"
#include "platform/lcd/expander_transport.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace check {

namespace {

const char *const PART = "display";

// Exactly 16 characters, as the voltmeter shows it on row 1.
using wiring::CAPTION;
constexpr const char *BLANK_ROW = "                ";
// Every dot of a cell on: character code 0xFF of the HD44780's ROM.
constexpr unsigned char FULL_BLOCK = 0xFF;
// A clear takes 1.52 ms at 270 kHz; a slow module, a little more.
constexpr uint64_t READY_WITHIN_NS = 10 * 1000 * 1000;

constexpr uint8_t bit(int port)
{
    return static_cast<uint8_t>(1u << port);
}

struct Status {
    bool busy;
    uint8_t counter;
};

// One read cycle of the busy flag and address counter, by the display
// driver's own transport on the backpack's wiring; the port is left as it
// was, so that the driver's idea of RS stays true. *riseNs: see
// ExpanderTransport::readStatus.
platform::Cause readStatus(platform::Pcf8574Node &node, Status *status,
                           uint64_t (*riseNs)[2] = nullptr)
{
    platform::ExpanderTransport backpack(node, PORT_RS, PORT_E, PORT_DATA);
    uint8_t byte = 0;
    platform::Cause cause = backpack.readStatus(&byte, riseNs);
    if (!cause.failed()) {
        status->busy = (byte & 0x80) != 0;
        status->counter = byte & 0x7F;
    }
    return cause;
}

// Reads the status until the busy flag clears, or the time is up. A busy
// flag is taken as lasting only from a read begun after the time was up: a
// check pre-empted past the time between two reads (a loaded system) reads
// once more, rather than blame a controller that was busy only before.
platform::Cause waitReady(platform::Pcf8574Node &node, Status *status)
{
    uint64_t until = platform::backend::nowNs() + READY_WITHIN_NS;
    platform::Cause cause;
    bool late = false;
    do {
        late = platform::backend::nowNs() >= until;
        cause = readStatus(node, status);
    } while (!cause.failed() && status->busy && !late);
    return cause;
}

// The port as the display driver left it (`before`), after the check wrote
// to it directly: so that the driver's idea of RS stays true.
platform::Cause restorePort(platform::Pcf8574Node &node, uint8_t before, platform::Cause cause)
{
    return !cause.failed() && node.latch() != before ? node.writePort(&before, 1) : cause;
}

// One nibble written as the display driver writes it (R/W low), each port
// byte in a transaction of its own, which either maker's expander takes. RS
// and R/W are set up with E low before E rises.
platform::Cause writeNibble(platform::Pcf8574Node &node, bool rs, uint8_t nibble)
{
    uint8_t low = static_cast<uint8_t>(bit(PORT_BACKLIGHT) | (rs ? bit(PORT_RS) : 0) |
                                       (nibble & 0x0F) << 4);
    uint8_t high = static_cast<uint8_t>(low | bit(PORT_E));
    const uint8_t control = bit(PORT_RS) | bit(PORT_RW);
    platform::Cause cause;
    if ((node.latch() & control) != (low & control)) {
        cause = node.writePort(&low, 1);
    }
    cause = cause.failed() ? cause : node.writePort(&high, 1);
    return cause.failed() ? cause : node.writePort(&low, 1);
}

platform::Cause writeByte(platform::Pcf8574Node &node, bool rs, uint8_t byte)
{
    platform::Cause cause = writeNibble(node, rs, byte >> 4);
    return cause.failed() ? cause : writeNibble(node, rs, byte & 0x0F);
}

// Two characters that put each of D4 to D7 high in one nibble and low in the
// other, in both bytes: written, then read back from the display's memory.
constexpr uint8_t READ_BACK[2] = {0x5A, 0xA5};

// Writes READ_BACK at the first cells of row 0 through the driver, then reads
// them back from the controller (the address set to 0x00 again, two data
// reads). The port and the controller's address counter are left as the
// driver knows them. *got gets what was read.
platform::Cause readBack(int fd, platform::Pcf8574Node &node, uint8_t (*got)[2])
{
    lcdPosition(fd, 0, 0);
    lcdPutchar(fd, READ_BACK[0]);
    lcdPutchar(fd, READ_BACK[1]);
    Status status{};
    platform::Cause cause = waitReady(node, &status);
    uint8_t before = node.latch();
    cause = cause.failed() ? cause : writeByte(node, false, 0x80); // DDRAM address 0x00
    // Its 37 us, 52.6 us on the slowest oscillator.
    platform::waitUntilNs(platform::backend::nowNs() + 100 * 1000);
    platform::ExpanderTransport backpack(node, PORT_RS, PORT_E, PORT_DATA);
    for (int i = 0; i < 2 && !cause.failed(); i++) {
        cause = backpack.readData(&(*got)[i]);
    }
    return restorePort(node, before, cause);
}

// The data lines, D4 to D7, on which what was written and what was read
// differ, said as "D5 does not carry its level" or "D5 and D7 do not carry
// their levels".
std::string differingLines(const uint8_t (&got)[2])
{
    unsigned differ = 0;
    for (int i = 0; i < 2; i++) {
        differ |= static_cast<unsigned>(got[i] ^ READ_BACK[i]);
    }
    std::string lines;
    int count = 0;
    for (int bit = 0; bit < 4; bit++) {
        if ((differ >> bit & 1) || (differ >> (bit + 4) & 1)) {
            count++;
            lines += std::string(lines.empty() ? "" : ", ") + "D" + std::to_string(4 + bit);
        }
    }
    if (count == 1) {
        return lines + " does not carry its level";
    }
    return lines.replace(lines.rfind(", "), 2, " and ") + " do not carry their levels";
}

// The pattern's time is waited in steps, to notice a signal.
constexpr unsigned PATTERN_STEP_MS = 20;
volatile sig_atomic_t interrupted = 0;

// Longer than any step of the controller's takes, however slow its oscillator.
constexpr unsigned SLOW_STEP_MS = 20;
// A clear's time is bisected down to this, from READY_WITHIN_NS.
constexpr uint64_t CLEAR_RESOLUTION_NS = 500;
constexpr int CLEAR_BISECTIONS = 24;

// 1.52 ms at the nominal 270 kHz, longer in proportion on a slower oscillator.
constexpr double CLEAR_MS_AT_270_KHZ = 1.52;
constexpr double SLOWEST_KHZ = 190;
constexpr double SLOWEST_CLEAR_MS = CLEAR_MS_AT_270_KHZ * 270 / SLOWEST_KHZ;
// A clear that takes longer than this (the slowest clear and 0.2 %: under
// 189.6 kHz) is from a controller slower than its data sheet allows.
constexpr uint64_t SLOWEST_CLEAR_NS = static_cast<uint64_t>(SLOWEST_CLEAR_MS * 1.002e6);

// How long a clear takes, by bisection: clear, wait, and see whether the
// controller is still busy when E rises for the status. The clear begins at
// E's fall in the clear's last port write, and the busy flag is the one at
// E's rise in the status read's second port write: both edges come at the
// same point of a one-byte write, so the time from the end of the one write
// to the end of the other is the time between the edges. The controller must
// be set up and idle; the port is left as it was, so that the display
// driver's idea of RS stays true.
platform::Cause timeClear(platform::Pcf8574Node &node, uint64_t *lowNs, uint64_t *highNs)
{
    using platform::backend::nowNs;
    uint8_t before = node.latch();
    uint64_t low = 0, high = READY_WITHIN_NS;
    uint64_t lead = 0; // from the end of the wait to the status read's rise of E
    platform::Cause cause;
    for (int step = 0; step < CLEAR_BISECTIONS && high - low > CLEAR_RESOLUTION_NS; step++) {
        uint64_t aim = (low + high) / 2;
        cause = writeByte(node, false, 0x01);
        if (cause.failed()) {
            return cause;
        }
        uint64_t sent = nowNs();
        platform::waitUntilNs(sent + (aim > lead ? aim - lead : 0));
        uint64_t waited = nowNs();
        uint64_t rise[2] = {};
        Status status{};
        cause = readStatus(node, &status, &rise);
        if (cause.failed()) {
            return cause;
        }
        lead = rise[1] - waited;
        uint64_t at = rise[1] - sent;
        if (status.busy) {
            low = std::max(low, at);
            cause = waitReady(node, &status);
            if (cause.failed() || status.busy) {
                break;
            }
        } else {
            high = std::min(high, at);
        }
    }
    *lowNs = low;
    *highNs = high;
    return restorePort(node, before, cause);
}

double clearMs(uint64_t lowNs, uint64_t highNs)
{
    return static_cast<double>(lowNs + highNs) / 2e6;
}

struct SlowProbe {
    Status cleared;
    Status written;
    uint64_t clearLowNs, clearHighNs; // the clear took between these
};

// The same test as the driver's, at the pace of a controller far slower than
// the data sheet allows: the 4-bit initialisation, a clear and one character,
// each given SLOW_STEP_MS. The clear is timed by its busy flag.
platform::Cause probeSlowly(platform::Pcf8574Node &node, SlowProbe *probe)
{
    const uint8_t nibbles[] = {0x3, 0x3, 0x3, 0x2};
    const uint8_t setUp[] = {0x28, 0x0C, 0x06}; // 4-bit, 2 lines; display on; increment
    platform::Cause cause;
    for (uint8_t nibble : nibbles) {
        cause = writeNibble(node, false, nibble);
        if (cause.failed()) {
            return cause;
        }
        delay(SLOW_STEP_MS);
    }
    for (uint8_t byte : setUp) {
        cause = writeByte(node, false, byte);
        if (cause.failed()) {
            return cause;
        }
        delay(SLOW_STEP_MS);
    }
    cause = timeClear(node, &probe->clearLowNs, &probe->clearHighNs);
    delay(SLOW_STEP_MS);
    cause = cause.failed() ? cause : writeByte(node, false, 0x01);
    delay(SLOW_STEP_MS);
    cause = cause.failed() ? cause : readStatus(node, &probe->cleared);
    if (cause.failed()) {
        return cause;
    }
    delay(SLOW_STEP_MS);
    cause = writeByte(node, true, ' ');
    delay(SLOW_STEP_MS);
    return cause.failed() ? cause : readStatus(node, &probe->written);
}

// What a controller slower than the data sheet allows is told.
std::string tooSlow(const std::string &where, double ms)
{
    return format("the controller answers%s, but slower than its data sheet allows: a clear "
                  "takes about %.2f ms (%.2f ms at its typical 270 kHz, %.2f ms at the slowest, "
                  "190 kHz), an oscillator of about %.0f kHz; the voltmeter's waits cover "
                  "190 kHz and faster, so on this display it loses characters: use a display "
                  "module whose controller keeps to the data sheet",
                  where.c_str(), ms, CLEAR_MS_AT_270_KHZ, SLOWEST_CLEAR_MS,
                  270 * CLEAR_MS_AT_270_KHZ / ms);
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
    // A missing controller is this check's to tell, in its own words.
    platform::keepQuietAbout(platform::Fault::NoDisplayController);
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
    if (cleared.busy && cleared.counter != 0x7F) {
        // D4 to D6 carry an address, so a controller is there; only its
        // busy flag, on D7, reads high for ever.
        report.fail(PART, format("the controller answers%s, but its busy flag never clears: D7 "
                                 "reads high while D4 to D6 carry its address counter (0x%02X); "
                                 "check the solder joint of D7 between the backpack and the "
                                 "display",
                                 where.c_str(), cleared.counter));
        return;
    }
    if (cleared.busy) {
        report.fail(PART, "no display controller answers behind the expander" + where +
                              ": its busy flag never clears and D4 to D7 read high; the display "
                              "is missing, or its header is not soldered to the backpack");
        return;
    }
    if (cleared.counter != 0x00 || written.busy || written.counter != 0x01) {
        // Before blaming the joints: the same test at a pace no controller
        // is too slow for. If that passes, it is the controller's speed.
        SlowProbe slow{};
        if (!probeSlowly(*node, &slow).failed() && !slow.cleared.busy &&
            slow.cleared.counter == 0x00 && !slow.written.busy && slow.written.counter == 0x01) {
            report.fail(PART, tooSlow(where, clearMs(slow.clearLowNs, slow.clearHighNs)));
            return;
        }
        report.fail(PART, format("the controller answers%s, but its address counter does not "
                                 "follow a write (0x%02X after a clear, then 0x%02X after one "
                                 "character, for 0x00 and 0x01): check the solder joints of D4 "
                                 "to D7 between the backpack and the display",
                                 where.c_str(), cleared.counter, written.counter));
        return;
    }
    // Every data line both ways: two characters written and read back.
    uint8_t got[2] = {};
    cause = readBack(fd, *node, &got);
    if (cause.failed()) {
        report.fail(PART, causeWords(cause) + where);
        return;
    }
    if (got[0] != READ_BACK[0] || got[1] != READ_BACK[1]) {
        report.fail(PART, format("the controller answers%s, but two characters written to it "
                                 "read back wrong (0x%02X and 0x%02X for 0x%02X and 0x%02X): %s; "
                                 "check the solder joints of D4 to D7 between the backpack and "
                                 "the display",
                                 where.c_str(), got[0], got[1], READ_BACK[0], READ_BACK[1],
                                 differingLines(got).c_str()));
        return;
    }
    // A controller a little slower than the data sheet allows keeps up with
    // this test, which waits for its busy flag; the voltmeter's fixed waits
    // do not. Its clear, timed, tells it.
    // A check pre-empted inside a timed step (a loaded system) can time the
    // clear too long: a clear that looks too slow is timed again, up to
    // three times, and the shortest taken.
    uint64_t clearLowNs = UINT64_MAX, clearHighNs = 0;
    for (int attempt = 0; attempt < 3 && clearLowNs > SLOWEST_CLEAR_NS; attempt++) {
        uint64_t low = 0, high = 0;
        cause = timeClear(*node, &low, &high);
        if (cause.failed()) {
            report.fail(PART, causeWords(cause) + where);
            return;
        }
        if (low < clearLowNs) {
            clearLowNs = low;
            clearHighNs = high;
        }
    }
    if (clearLowNs > SLOWEST_CLEAR_NS) {
        report.fail(PART, tooSlow(where, clearMs(clearLowNs, clearHighNs)));
        return;
    }
    // The display was cleared behind the driver's back: the driver clears
    // it too, and so knows what it shows.
    lcdClear(fd);
    report.ok(PART, "the controller answers" + where +
                        ": its busy flag clears, and its address counter follows a write "
                        "(0x00, then 0x01)");

    // Ctrl+C (or a stop) from the first block of the pattern on still
    // leaves row 0 empty, as the help says: the signal is taken, the caption
    // and the blank row written, then it ends the check as it would have.
    struct sigaction take {}, before[3] {};
    take.sa_handler = [](int signal) { interrupted = signal; };
    const int ending[3] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 3; i++) {
        sigaction(ending[i], &take, &before[i]);
    }
    fillRow(fd, 0, FULL_BLOCK);
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, CAPTION);
    report.ok(PART, "display controller answers; if you see no characters, turn the contrast "
                    "trimmer on the backpack");
    for (unsigned waited = 0; waited < PATTERN_MS && interrupted == 0; waited += PATTERN_STEP_MS) {
        delay(PATTERN_STEP_MS);
    }
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, BLANK_ROW);
    for (int i = 0; i < 3; i++) {
        sigaction(ending[i], &before[i], nullptr);
    }
    if (interrupted != 0) {
        raise(interrupted);
    }
}

} // namespace check
