// The backpack's PCF8574: at the address the voltmeter is built for, or
// where else it answers, and whether it takes more than one byte a write.
#include <pcf8574.h>

#include "check/checks.h"
#include "platform/lcd/expander_transport.h"
#include "platform/platform.h"

namespace check {

namespace {

const char *const PART = "expander";

std::string hex(int address)
{
    return format("0x%02X", address);
}

bool isPcf8574A(int address)
{
    return address >= 0x38 && address <= 0x3F;
}

// What an address that answered means: the backpack's pull-ups hold A0..A2
// high (0x27, or 0x3F on a PCF8574A), and a closed solder bridge grounds one.
std::string meaning(int address)
{
    std::string bridged;
    for (int bit = 0; bit < 3; bit++) {
        if (!(address & (1 << bit))) {
            bridged += (bridged.empty() ? "A" : ", A") + std::to_string(bit);
        }
    }
    std::string kind = isPcf8574A(address) ? "a PCF8574A board (its range is 0x38 to 0x3F)"
                                           : "a PCF8574 board";
    if (bridged.empty()) {
        return hex(address) + ", " + kind + " with its address pins open";
    }
    return hex(address) + ", " + kind + " with " + bridged +
           " bridged (the solder pads on the backpack; open them for " +
           hex(address | 0x07) + ")";
}

std::string rebuild(int address)
{
    return "to use it as it is, build the voltmeter and this check with "
           "-DVOLTMETER_EXPANDER_ADDRESS=" + hex(address);
}

// NXP's part takes every byte of a write; TI's only the first, and the
// driver then sends one byte a transaction. The layer's display transport
// finds out by writing two bytes with E low and reading the port back.
std::string writesOf(int address)
{
    if (pcf8574Setup(EXPANDER_PIN_BASE, address) == 0) {
        return "; it stopped answering when set up";
    }
    platform::Pcf8574Node *node = platform::state().expanderOf(EXPANDER_PIN_BASE);
    if (node == nullptr) {
        return "";
    }
    platform::ExpanderTransport transport(*node, PORT_RS, PORT_E, PORT_DATA);
    transport.begin();
    return transport.writes() == platform::ExpanderTransport::Writes::MultiByte
               ? ", and takes multi-byte writes (NXP's part and its clones)"
               : ", and takes one byte a write (TI's part): the driver sends it one byte a "
                 "transaction, which works and takes longer on the bus";
}

} // namespace

int checkExpander(Report &report, const Scan &scan, int expected)
{
    if (!scan.busUsable) {
        return -1;
    }
    for (const Scan::Taken &taken : scan.taken) {
        if (taken.address == expected) {
            report.fail(PART, taken.finding + "; the display is not checked");
            return -1;
        }
    }
    std::vector<int> others;
    bool found = false;
    for (int address : scan.answered) {
        if (address == expected) {
            found = true;
        } else {
            others.push_back(address);
        }
    }
    std::string also;
    for (int address : others) {
        also += (also.empty() ? "; also answering: " : ", ") + hex(address);
    }
    if (found) {
        std::string part = isPcf8574A(expected) ? "a PCF8574A" : "a PCF8574";
        report.ok(PART, part + " answers at " + hex(expected) + writesOf(expected) + also);
        return expected;
    }
    if (others.empty()) {
        report.fail(PART, "nothing answers at " + hex(expected) +
                              ", nor anywhere from 0x20 to 0x27 or 0x38 to 0x3F: check the "
                              "backpack's four wires (SDA to header pin 3, SCL to pin 5, VCC "
                              "to 5 V, GND) and that it has power; the display is not checked");
        return -1;
    }
    std::string answering;
    for (int address : others) {
        answering += (answering.empty() ? "" : "; ") + meaning(address);
    }
    if (others.size() > 1) {
        report.fail(PART, "nothing answers at " + hex(expected) + ", but more than one part "
                              "does: " + answering + "; unplug all but the backpack and check "
                              "again; the display is not checked");
        return -1;
    }
    report.fail(PART, "nothing answers at " + hex(expected) + ", but " + answering +
                          writesOf(others[0]) + "; " + rebuild(others[0]));
    return others[0];
}

} // namespace check
