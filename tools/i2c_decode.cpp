/*
 * Turns the text of a kernel trace into what the display would show. parse reads one line into a
 * Write; decodeI2cTrace runs it over the whole file, keeps the writes to one address, and only
 * then replays them, each byte at its time on the bus, into a Backpack built on a BoardState. The
 * rows and the violation counts are read back from that state. The writes must be in time order,
 * so a trace that runs backwards is refused while it is read.
 */
#include "tools/i2c_decode.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "board/backpack.h"
#include "board/state.h"
#include "board/views/render.h"
#include "tools/input_file.h"

namespace tools {

namespace {

// One byte on the bus at 100 kHz: eight bits and the acknowledge.
constexpr uint64_t BYTE_NS = 90 * 1000;
// What the kernel's tracepoint shows of a message at most.
constexpr size_t TRACED_BYTES = 64;

// One traced write: t in nanoseconds since boot, and the data bytes without the address byte.
struct Write {
    uint64_t t;
    int address;
    std::vector<uint8_t> bytes;
};

// The kernel's clock in a trace: seconds since boot, never negative, and
// (here) at most some 30 years.
constexpr double LATEST_SECONDS = 1e9;

// Cut: a write longer than the kernel shows (its %*ph prints at most 64
// bytes), which cannot be replayed.
enum class Parsed { NotAWrite, BadTime, Write, Cut };

// "  voltmeter-97  [000] .....  12.345678: i2c_write: i2c-1 #0 a=027 f=0000 l=4 [08-0c-08-2c]"
Parsed parse(const std::string &line, Write *w)
{
    size_t tag = line.find(": i2c_write: ");
    if (tag == std::string::npos) {
        return Parsed::NotAWrite;
    }
    // The tag starts at the colon after the timestamp, so the last space before it is where the
    // time begins.
    size_t start = line.rfind(' ', tag);
    double seconds = 0;
    unsigned address = 0, length = 0;
    // Only a and l are stored, hence the 2; a is hexadecimal, so a=027 is address 0x27.
    if (start == std::string::npos ||
        sscanf(line.c_str() + tag, ": i2c_write: i2c-%*d #%*u a=%x f=%*x l=%u", &address,
               &length) != 2) {
        return Parsed::NotAWrite;
    }
    char *end = nullptr;
    std::string time = line.substr(start + 1, tag - start - 1);
    seconds = strtod(time.c_str(), &end);
    // The whole field must be a number. The upper limit also keeps the nanoseconds, at most 1e18,
    // within 64 bits.
    if (end == time.c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
        seconds > LATEST_SECONDS) {
        return Parsed::BadTime;
    }
    size_t open = line.find('[', tag);
    if (open == std::string::npos) {
        return Parsed::NotAWrite;
    }
    w->t = static_cast<uint64_t>(seconds * 1e9);
    w->address = static_cast<int>(address);
    w->bytes.clear();
    // Each byte takes three characters, two digits and a separator. With l=0 the loop does not run
    // and the write is a valid empty one.
    for (size_t p = open + 1; p + 1 < line.size() && w->bytes.size() < length; p += 3) {
        unsigned byte = 0;
        if (sscanf(line.c_str() + p, "%2x", &byte) != 1) {
            return Parsed::NotAWrite;
        }
        w->bytes.push_back(static_cast<uint8_t>(byte));
    }
    if (w->bytes.size() == length) {
        return Parsed::Write;
    }
    // With 64 bytes read, the closing bracket stands 3 * 64 = 192 characters after the opening
    // one. Anything else that falls short of l is no usable line.
    return w->bytes.size() == TRACED_BYTES && line.compare(open + 3 * TRACED_BYTES, 1, "]") == 0
               ? Parsed::Cut
               : Parsed::NotAWrite;
}

} // namespace

bool decodeI2cTrace(const std::string &path, int address, std::string *rows, std::string *summary,
                    std::string *error)
{
    std::ifstream in;
    if (!openRegularInput("--i2c-trace", path, &in, error)) {
        return false;
    }
    std::vector<Write> writes;
    Write w;
    uint64_t last = 0;
    size_t number = 0;
    size_t cut = 0;
    for (std::string line; std::getline(in, line);) {
        number++;
        Parsed parsed = parse(line, &w);
        if (parsed == Parsed::BadTime) {
            *error = path + ": line " + std::to_string(number) + " has a bad timestamp: '" +
                     line.substr(0, 100) + "'";
            return false;
        }
        if (parsed == Parsed::Cut && w.address == address) {
            cut++;
        }
        if (parsed != Parsed::Write) {
            continue;
        }
        // Writes to other addresses are checked too; equal times pass.
        if (w.t < last) {
            *error = path + ": line " + std::to_string(number) +
                     " is earlier than the line before it: the trace's times run backwards";
            return false;
        }
        last = w.t;
        if (w.address == address) {
            writes.push_back(w);
        }
    }
    if (writes.empty()) {
        char wanted[8];
        snprintf(wanted, sizeof wanted, "0x%02X", static_cast<unsigned>(address));
        *error = std::string("no i2c_write to address ") + wanted + " in " + path;
        return false;
    }
    static board::BoardState state;
    board::powerOn(&state);
    board::Backpack module(state.expander, state.lcd, state.stats, board::Pcf8574::Variant::Nxp,
                           board::Hd44780Timing{});
    // The module has had power since long before the first write.
    module.powerOn(writes.front().t > 1000000000u ? writes.front().t - 1000000000u : 0);
    uint64_t bytes = 0;
    for (const Write &x : writes) {
        board::I2cTarget &target = module.target();
        // The address byte takes the first 90 us, so data byte i is complete at (i + 2) * 90 us. A
        // write of four bytes delivers them at 180, 270, 360 and 450 us and stops at 540 us.
        target.start(false, x.t);
        for (size_t i = 0; i < x.bytes.size(); i++) {
            target.write(x.bytes[i], x.t + (i + 2) * BYTE_NS);
        }
        target.stop(x.t + (x.bytes.size() + 2) * BYTE_NS);
        bytes += x.bytes.size();
    }
    *rows = board::shownRows(state);
    char text[256];
    snprintf(text, sizeof text,
             "writes=%zu\nwrites_cut=%zu\nbytes=%llu\nbusy_violations=%llu\nlcd_timing_violations=%llu\n",
             writes.size(), cut, static_cast<unsigned long long>(bytes),
             static_cast<unsigned long long>(state.stats.busyViolations),
             static_cast<unsigned long long>(state.stats.lcdTimingViolations));
    *summary = text;
    return true;
}

} // namespace tools
