// The fake kernel's GPIO character device (uAPI v2): chip and line
// requests checked as the kernel checks them, line levels to the board.
#include "backends/linux/fake/fake_kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/gpio.h>

#include <wiringPi.h>

#include "wiring/pi_header.h"

namespace {

// GPIO_V2_LINE_FLAG_USED is left out because it only travels from the kernel to the caller:
// chipIoctl sets it in line info, while a configuration that carries it fails flagsValid with
// EINVAL.
constexpr uint64_t KNOWN_FLAGS =
    GPIO_V2_LINE_FLAG_ACTIVE_LOW | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT |
    GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING |
    GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE |
    GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
    GPIO_V2_LINE_FLAG_BIAS_DISABLED | GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME |
    GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE;
constexpr uint64_t EDGES = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
constexpr uint64_t DRIVES = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
constexpr uint64_t BIASES = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                            GPIO_V2_LINE_FLAG_BIAS_DISABLED;

// Subtracting 1 and masking clears the lowest set bit, so whatever remains was a second bit: 0b110
// & 0b101 leaves 0b100, while zero or a single flag leaves 0.
bool moreThanOne(uint64_t bits)
{
    return (bits & (bits - 1)) != 0;
}

// The kernel's rules for the flags of one line.
bool flagsValid(uint64_t flags)
{
    // Having neither direction is valid: flags of 0 pass every test below, which is how
    // GpioChip::claim can take a line without changing its pin. Edge detection needs an input, a
    // drive mode needs an output, and a bias needs one of the two.
    bool input = flags & GPIO_V2_LINE_FLAG_INPUT, output = flags & GPIO_V2_LINE_FLAG_OUTPUT;
    if ((flags & ~KNOWN_FLAGS) || (input && output)) {
        return false;
    }
    if ((flags & EDGES) && !input) {
        return false;
    }
    if ((flags & DRIVES) && (!output || moreThanOne(flags & DRIVES))) {
        return false;
    }
    if ((flags & BIASES) && (moreThanOne(flags & BIASES) || !(input || output))) {
        return false;
    }
    return true;
}

// The length comes from the caller because the array arrives as a bare pointer; n has to match the
// padding array of the struct being checked.
bool allZero(const __u32 *words, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (words[i] != 0) {
            return false;
        }
    }
    return true;
}

// The board's pin behind a header line: the inverse of the back end's own
// map from wiringPi pins to BCM lines, for the pins the board wires.
int boardPin(unsigned offset)
{
    // Offsets that match none of these pins give -1 rather than 0, since 0 is itself a wiringPi
    // pin number; callers therefore test the sign.
    for (int pin : {wiring::ADC_CS, wiring::ADC_DIO, wiring::ADC_CLK}) {
        if (wiring::bcmLine(pin) == static_cast<int>(offset)) {
            return pin;
        }
    }
    return -1;
}

} // namespace

// The board's --cycles: the program's delay() is no system call of the
// seam, so the run ends as the next read selects the converter, with the
// display showing what the last cycle wrote.
void FakeKernel::endRunIfDone()
{
    if (board_ == nullptr) {
        return;
    }
    // runStartReads_ is the board's read count from when this kernel was constructed, so reads
    // made on the same board before that are not taken for part of this run.
    if (board_->runComplete(runStartReads_)) {
        board::endRunAsCtrlC();
    }
}

// Checks a configuration and expands it to one flags word and one output value per requested line.
// The two vectors may already be overwritten when it fails, so both callers pass vectors of their
// own and commit them to a request only after a return of 0.
int FakeKernel::validateConfig(const void *raw, const std::vector<unsigned> &offsets,
                               std::vector<uint64_t> *flags, std::vector<bool> *values)
{
    const auto *config = static_cast<const gpio_v2_line_config *>(raw);
    if (config->num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX) {
        return fail(EINVAL, "too many attributes");
    }
    if (!allZero(config->padding, 5)) {
        return fail(EINVAL, "config padding not zero");
    }
    for (unsigned a = 0; a < config->num_attrs; a++) {
        const gpio_v2_line_attribute &attr = config->attrs[a].attr;
        if (attr.padding != 0) {
            return fail(EINVAL, "attribute padding not zero");
        }
        // The ids are consecutive, so the range admits flags, output values and debounce. A
        // debounce attribute is accepted but has no effect on the lines.
        if (attr.id < GPIO_V2_LINE_ATTR_ID_FLAGS || attr.id > GPIO_V2_LINE_ATTR_ID_DEBOUNCE) {
            return fail(EINVAL, "unknown attribute");
        }
    }
    // Each line starts from the common flags and a low output; attributes then override single
    // lines.
    flags->assign(offsets.size(), config->flags);
    values->assign(offsets.size(), false);
    for (size_t i = 0; i < offsets.size(); i++) {
        bool flagsSet = false, valueSet = false;
        for (unsigned a = 0; a < config->num_attrs; a++) {
            const gpio_v2_line_config_attribute &ca = config->attrs[a];
            if (!((ca.mask >> i) & 1)) {
                continue;
            }
            // The first attribute of a kind whose mask covers the line wins; flagsSet and valueSet
            // make later ones for the same line count for nothing.
            if (ca.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && !flagsSet) {
                (*flags)[i] = ca.attr.flags;
                flagsSet = true;
            } else if (ca.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && !valueSet) {
                (*values)[i] = (ca.attr.values >> i) & 1;
                valueSet = true;
            }
        }
        // Checked after the overrides, since a flags attribute replaces the common flags entirely
        // and only the resulting word has to be consistent.
        if (!flagsValid((*flags)[i])) {
            return fail(EINVAL, "flags that do not go together");
        }
    }
    return 0;
}

// Carries the stored configuration of the i-th line of a request over to the board. Chips other
// than the header's stop here, because their offsets can equal a BCM line number without being
// that pin.
void FakeKernel::drive(const Request &request, size_t i)
{
    if (!chips_[static_cast<size_t>(request.chip)].header) {
        return;
    }
    int pin = boardPin(request.offsets[i]);
    if (pin < 0 || board_ == nullptr) {
        return;
    }
    // A bias flag sets the pin's pull resistor; without one it stays as it is.
    uint64_t flags = request.flags[i];
    if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) {
        board_->pullUpDn(pin, board::BIAS_PULL_UP);
    } else if (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) {
        board_->pullUpDn(pin, board::BIAS_PULL_DOWN);
    } else if (flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED) {
        board_->pullUpDn(pin, board::BIAS_NONE);
    }
    if (request.flags[i] & GPIO_V2_LINE_FLAG_OUTPUT) {
        // The level is written before the mode changes, so the pin already has its value when it
        // becomes an output and does not pass through a stale one. Flags with no direction leave
        // the pin's mode alone.
        board_->digitalWrite(pin, request.values[i] ? HIGH : LOW);
        board_->pinMode(pin, OUTPUT);
    } else if (request.flags[i] & GPIO_V2_LINE_FLAG_INPUT) {
        board_->pinMode(pin, INPUT);
    }
}

int FakeKernel::chipIoctl(File &file, unsigned long request, void *arg)
{
    Chip &chip = chips_[static_cast<size_t>(file.chip)];
    if (request == GPIO_GET_CHIPINFO_IOCTL) {
        auto *info = static_cast<gpiochip_info *>(arg);
        memset(info, 0, sizeof *info);
        // Copying one byte less than the field into zeroed memory keeps the name terminated even
        // when it is cut short.
        strncpy(info->name, chip.name.c_str(), sizeof info->name - 1);
        strncpy(info->label, chip.label.c_str(), sizeof info->label - 1);
        info->lines = chip.lines;
        return 0;
    }
    if (request == GPIO_V2_GET_LINEINFO_IOCTL) {
        auto *info = static_cast<gpio_v2_line_info *>(arg);
        // Only the offset is input here; any other field tested must arrive zeroed, so callers
        // have to clear the struct before each query.
        if (info->offset >= chip.lines || !allZero(info->padding, 4) || info->flags != 0 ||
            info->num_attrs != 0 || info->name[0] != '\0' || info->consumer[0] != '\0') {
            return fail(EINVAL, "line info of a bad offset or with fields set");
        }
        // The offset is saved because the struct is wiped before the answer is filled in.
        unsigned offset = info->offset;
        memset(info, 0, sizeof *info);
        info->offset = offset;
        if (chip.used[offset]) {
            info->flags = GPIO_V2_LINE_FLAG_USED;
            strncpy(info->consumer, chip.consumers[offset].c_str(), sizeof info->consumer - 1);
        }
        return 0;
    }
    if (request != GPIO_V2_GET_LINE_IOCTL) {
        return fail(ENOTTY, "unknown chip ioctl");
    }
    auto *req = static_cast<gpio_v2_line_request *>(arg);
    if (req->num_lines == 0 || req->num_lines > GPIO_V2_LINES_MAX) {
        return fail(EINVAL, "num_lines out of range");
    }
    if (!allZero(req->padding, 5)) {
        return fail(EINVAL, "request padding not zero");
    }
    Request r;
    r.chip = file.chip;
    for (unsigned i = 0; i < req->num_lines; i++) {
        unsigned offset = req->offsets[i];
        if (offset >= chip.lines) {
            return fail(EINVAL, "offset beyond the chip's lines");
        }
        // Lines are marked used only further down, so chip.used cannot reveal a duplicate within
        // this request; the offsets gathered so far can.
        for (unsigned taken : r.offsets) {
            if (taken == offset) {
                return fail(EBUSY, "line twice in one request");
            }
        }
        if (chip.used[offset]) {
            return fail(EBUSY, "line already requested by " + chip.consumers[offset]);
        }
        r.offsets.push_back(offset);
    }
    // Up to this point nothing on the chip or the board has changed, so a refused request leaves
    // no line taken and no pin driven.
    if (validateConfig(&req->config, r.offsets, &r.flags, &r.values) < 0) {
        return -1;
    }
    // The caller's consumer field may fill all its bytes without a terminator, and it is read as a
    // C string below.
    req->consumer[sizeof req->consumer - 1] = '\0';
    for (size_t i = 0; i < r.offsets.size(); i++) {
        chip.used[r.offsets[i]] = true;
        chip.consumers[r.offsets[i]] = req->consumer;
        drive(r, i);
    }
    File line{File::LineFile, file.chip, r, -1};
    // Inserting into a std::map keeps references to other entries valid, so file stays usable.
    // Descriptors count upwards and are not reused, which makes a call on a closed one show up as
    // EBADF.
    files_[nextFd_] = line;
    req->fd = nextFd_++;
    return 0;
}

int FakeKernel::lineIoctl(File &file, unsigned long request, void *arg)
{
    Request &r = file.request;
    size_t n = r.offsets.size();
    // One bit per line of the request: three lines give 0b111. A full request of 64 lines needs
    // its own case, since shifting a 64-bit value by 64 is undefined.
    uint64_t inRange = n >= 64 ? ~0ull : (1ull << n) - 1;
    if (request == GPIO_V2_LINE_SET_CONFIG_IOCTL) {
        std::vector<uint64_t> flags;
        std::vector<bool> values;
        if (validateConfig(arg, r.offsets, &flags, &values) < 0) {
            return -1;
        }
        // Every line of the request takes the new configuration; an output
        // without an output value is driven low.
        r.flags = flags;
        r.values = values;
        for (size_t i = 0; i < n; i++) {
            drive(r, i);
        }
        return 0;
    }
    auto *v = static_cast<gpio_v2_line_values *>(arg);
    // Mask bits beyond the request's lines are ignored, but at least one has to name a line that
    // exists.
    if ((v->mask & inRange) == 0) {
        return fail(EINVAL, "empty mask");
    }
    bool header = chips_[static_cast<size_t>(file.chip)].header;
    if (request == GPIO_V2_LINE_SET_VALUES_IOCTL) {
        // All selected lines are checked before any is written, so a refusal changes no level.
        for (size_t i = 0; i < n; i++) {
            if (((v->mask >> i) & 1) && !(r.flags[i] & GPIO_V2_LINE_FLAG_OUTPUT)) {
                return fail(EPERM, "set values on an input line");
            }
        }
        for (size_t i = 0; i < n; i++) {
            if ((v->mask >> i) & 1) {
                r.values[i] = (v->bits >> i) & 1;
                int pin = header ? boardPin(r.offsets[i]) : -1;
                // This runs before the new level reaches the board, so the end of the run is
                // decided while the converter has not yet been selected again.
                if (pin == wiring::ADC_CS && !r.values[i]) {
                    endRunIfDone();
                }
                if (pin >= 0 && board_ != nullptr) {
                    board_->digitalWrite(pin, r.values[i] ? HIGH : LOW);
                }
            }
        }
        return 0;
    }
    if (request == GPIO_V2_LINE_GET_VALUES_IOCTL) {
        uint64_t bits = 0;
        for (size_t i = 0; i < n; i++) {
            if ((v->mask >> i) & 1) {
                int pin = header ? boardPin(r.offsets[i]) : -1;
                // Lines with no board pin behind them read back the value stored in the request,
                // which is low until an output value is set.
                bool level = pin >= 0 && board_ != nullptr ? board_->digitalRead(pin) != 0
                                                           : r.values[i];
                bits |= static_cast<uint64_t>(level) << i;
            }
        }
        v->bits = bits;
        return 0;
    }
    return fail(ENOTTY, "unknown line ioctl");
}
