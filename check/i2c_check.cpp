// The I2C bus, and who answers on it in the two ranges a PCF8574 backpack
// can have: 0x20..0x27 (PCF8574) and 0x38..0x3F (PCF8574A). A one-byte read
// is harmless on these parts: it returns the pins and changes nothing.
#include <cstdint>

#include "check/checks.h"
#include "platform/backend.h"

namespace check {

namespace {

using platform::Cause;
using platform::Fault;

const char *const PART = "i2c";

bool busFault(const Cause &cause)
{
    return cause.fault != Fault::None && cause.fault != Fault::I2cNoAnswer &&
           cause.fault != Fault::I2cAddressTaken;
}

} // namespace

Scan checkI2c(Report &report)
{
    Scan scan;
    std::string bus = platform::backend::i2cName();
    Cause cause = platform::backend::i2cOpen();
    for (int address = 0x20; address <= 0x3F && !cause.failed(); address++) {
        if (address == 0x28) {
            address = 0x38;
        }
        uint8_t pins = 0;
        Cause read = platform::backend::i2cRead(address, &pins, 1);
        if (read.fault == Fault::None) {
            scan.answered.push_back(address);
        } else if (read.fault == Fault::I2cAddressTaken) {
            scan.taken.push_back(Scan::Taken{address, causeWords(read)});
        } else if (busFault(read)) {
            cause = read;
        }
    }
    if (cause.failed()) {
        report.fail(PART, causeWords(cause) + "; the expander and the display are not checked");
        return scan;
    }
    scan.busUsable = true;
    report.ok(PART, bus + " is there, and this user may use it");
    return scan;
}

} // namespace check
