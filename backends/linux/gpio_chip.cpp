/*
 * Finds the Raspberry Pi's header GPIO chip through the kernel's character device and operates
 * single lines on it. Opening scans the device nodes for a known label and keeps the matching
 * descriptor, which later line requests go through. Each line gets a descriptor of its own on
 * first need, and a per-line record remembers its level, bias and direction, so that every new
 * configuration can repeat the settings that should not change. Failures come back as a Cause that
 * names the chip, the line and, where known, the holder.
 */
#include "backends/linux/gpio_chip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>

#include "backends/linux/kernel.h"
#include "wiring/pi_header.h"

namespace platform::kernelio {

namespace {

// The labels of the header's chip: Pi 0 to 3, Pi 4, Pi 5.
const char *const PI_LABELS[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};
// Numbers 0 to 31 are all tried, since they can have gaps: a Pi 5 may have gpiochip0 and then
// gpiochip10 to 13.
constexpr int MAX_CHIPS = 32;
constexpr const char *CONSUMER = "voltmeter";

bool isPiLabel(const char *label)
{
    for (const char *pi : PI_LABELS) {
        if (strcmp(label, pi) == 0) {
            return true;
        }
    }
    return false;
}

uint64_t biasFlag(Bias bias)
{
    switch (bias) {
    case Bias::PullUp:
        return GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
    case Bias::PullDown:
        return GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
    case Bias::Disabled:
        return GPIO_V2_LINE_FLAG_BIAS_DISABLED;
    // AsIs yields 0, so no bias flag is sent.
    case Bias::AsIs:
        break;
    }
    return 0;
}

// The flags and, for an output, the level it is to drive: a configuration
// without output values would drive it low. The bias goes with every
// configuration, as it would otherwise fall back to the line's default.
void fillConfig(gpio_v2_line_config *config, bool output, bool level, Bias bias)
{
    memset(config, 0, sizeof *config);
    config->flags = (output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT) | biasFlag(bias);
    if (output) {
        config->num_attrs = 1;
        config->attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        config->attrs[0].attr.values = level ? 1 : 0;
        // Mask and values count lines within the request, and each request here has exactly one
        // line, so bit 0 is the right bit whatever the line's number.
        config->attrs[0].mask = 1;
    }
}

Cause because(Fault fault, const char *where = "")
{
    Cause cause;
    cause.fault = fault;
    cause.where = where;
    return cause;
}

} // namespace

// Rescans every 100 ms, but only while chips exist and none is the Pi's, as the header's chip may
// still be starting up. Other causes, such as denied access or no GPIO device at all, are returned
// without waiting.
Cause GpioChip::open()
{
    constexpr uint64_t RESCAN_NS = 100'000'000;
    Kernel &k = kernel();
    Cause cause = scan();
    for (uint64_t waited = 0; cause.fault == Fault::NoPiGpioChip && waited < HEADER_CHIP_WAIT_NS;
         waited += RESCAN_NS) {
        k.waitUntilNs(k.clockNs() + RESCAN_NS);
        cause = scan();
    }
    if (cause.fault == Fault::NoPiGpioChip) {
        // Reports the length of the wait in whole seconds.
        cause.number = static_cast<int>(HEADER_CHIP_WAIT_NS / 1'000'000'000ULL);
    }
    return cause;
}

Cause GpioChip::scan()
{
    Kernel &k = kernel();
    bool denied = false;
    int found = 0;
    std::string driverless;
    for (int n = 0; n < MAX_CHIPS; n++) {
        std::string path = "/dev/gpiochip" + std::to_string(n);
        int fd = k.open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // A refused chip counts as found, because it exists. path_ keeps the first refused one
            // for the message, but the scan goes on: a readable Pi chip at a higher number still
            // succeeds.
            if (errno == EACCES || errno == EPERM) {
                found++;
                if (!denied) {
                    denied = true;
                    path_ = path;
                }
            } else if ((errno == ENXIO || errno == ENODEV) && driverless.empty()) {
                driverless = path;
            }
            continue;
        }
        found++;
        gpiochip_info info{};
        if (k.ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0) {
            info.label[sizeof info.label - 1] = '\0';
            if (isPiLabel(info.label)) {
                // This descriptor stays open as chip_ for later requests; chips that do not match
                // are closed below.
                chip_ = fd;
                lines_ = info.lines < MAX_LINES ? static_cast<int>(info.lines) : MAX_LINES;
                path_ = path;
                label_ = info.label;
                return OK;
            }
        }
        k.close(fd);
    }
    // Denied access is reported ahead of a missing header chip, since the refused chip could be
    // the one sought.
    if (denied) {
        return because(Fault::GpioDenied, path_.c_str());
    }
    if (found == 0 && !driverless.empty()) {
        path_ = driverless;
        return because(Fault::GpioNoDriver, path_.c_str());
    }
    // The distinction steers open(): NoPiGpioChip is worth waiting for, NoGpioDevice is returned
    // at once.
    return because(found == 0 ? Fault::NoGpioDevice : Fault::NoPiGpioChip);
}

Cause GpioChip::failed(const char *what, int line, int error)
{
    Cause cause = because(Fault::GpioCallFailed, path_.c_str());
    cause.what = what;
    cause.number = line;
    cause.headerPin = wiring::headerPin(line);
    cause.error = error;
    return cause;
}

// The line info names the line's consumer: who holds it.
Cause GpioChip::busy(int line)
{
    gpio_v2_line_info info;
    memset(&info, 0, sizeof info);
    info.offset = static_cast<__u32>(line);
    if (kernel().ioctl(chip_, GPIO_V2_GET_LINEINFO_IOCTL, &info) < 0) {
        // The line info call has overwritten errno, so the EBUSY that led here is passed
        // explicitly.
        return failed("request", line, EBUSY);
    }
    info.consumer[sizeof info.consumer - 1] = '\0';
    // Copied into a member because info is gone when the function returns. The name can be empty,
    // for instance if the holder let go of the line in the meantime.
    snprintf(holder_, sizeof holder_, "%s",
             info.consumer[0] != '\0' ? info.consumer : "an unnamed consumer");
    Cause cause = because(Fault::GpioLineBusy, path_.c_str());
    cause.number = line;
    cause.headerPin = wiring::headerPin(line);
    cause.holder = holder_;
    return cause;
}

// asIs: no configuration at all (no direction, no bias), so that nothing on
// the pin changes.
Cause GpioChip::request(int line, bool output, bool asIs)
{
    Line &l = line_[line];
    gpio_v2_line_request request;
    // The kernel rejects non-zero padding, and for asIs the zeroed config is itself the request:
    // no direction and no bias.
    memset(&request, 0, sizeof request);
    request.offsets[0] = static_cast<__u32>(line);
    request.num_lines = 1;
    strncpy(request.consumer, CONSUMER, sizeof request.consumer - 1);
    if (!asIs) {
        fillConfig(&request.config, output, l.level, l.bias);
    }
    if (kernel().ioctl(chip_, GPIO_V2_GET_LINE_IOCTL, &request) < 0) {
        return errno == EBUSY ? busy(line) : failed("request", line, errno);
    }
    // The record changes only after success, so a line that was busy is requested afresh on the
    // next call.
    l.fd = request.fd;
    l.requested = true;
    l.output = output;
    l.asIs = asIs;
    return OK;
}

Cause GpioChip::configure(int line, bool output)
{
    Line &l = line_[line];
    gpio_v2_line_config config;
    // The stored level and bias are sent again even if only the direction changes, because the new
    // configuration replaces the old one as a whole.
    fillConfig(&config, output, l.level, l.bias);
    if (kernel().ioctl(l.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) < 0) {
        return failed(output != l.output ? "direction change" : "bias change", line, errno);
    }
    l.output = output;
    return OK;
}

// Reserves the line against other processes without disturbing its pin; a line already requested
// is left as it is.
Cause GpioChip::claim(int line)
{
    return line_[line].requested ? OK : request(line, false, true);
}

Cause GpioChip::setDirection(int line, bool output)
{
    Line &l = line_[line];
    if (!l.requested) {
        return request(line, output);
    }
    // A line taken as it is must be configured even if output equals the recorded value, because
    // that record says nothing about the pin's real direction.
    if (l.asIs || l.output != output) {
        l.asIs = false;
        return configure(line, output);
    }
    return OK;
}

Cause GpioChip::setBias(int line, Bias bias)
{
    Line &l = line_[line];
    // Stored first, since both calls below take the bias from the record. A line not yet
    // requested, or only claimed, becomes an input here.
    l.bias = bias;
    l.asIs = false;
    return l.requested ? configure(line, l.output) : request(line, false);
}

Cause GpioChip::write(int line, bool level)
{
    Line &l = line_[line];
    // Remembered even when nothing is sent: writing high and then calling setDirection for output
    // makes the line start high, with no low pulse in between.
    l.level = level;
    // An input only keeps the level for when it becomes an output.
    if (l.requested && l.output) {
        gpio_v2_line_values values{};
        values.bits = level ? 1 : 0;
        values.mask = 1;
        if (kernel().ioctl(l.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) < 0) {
            return failed("write", line, errno);
        }
    }
    return OK;
}

Cause GpioChip::read(int line, bool *level)
{
    Line &l = line_[line];
    *level = false;
    // Read as an input, as a line never used before would be.
    Cause cause = l.requested && l.asIs ? setDirection(line, false)
                  : !l.requested        ? request(line, false)
                                        : OK;
    if (cause.failed()) {
        return cause;
    }
    gpio_v2_line_values values{};
    values.mask = 1;
    if (kernel().ioctl(l.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) {
        return failed("read", line, errno);
    }
    *level = (values.bits & 1) != 0;
    return OK;
}

} // namespace platform::kernelio
