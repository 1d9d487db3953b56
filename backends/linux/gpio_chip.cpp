#include "backends/linux/gpio_chip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/gpio.h>

#include "backends/linux/kernel.h"

namespace platform::kernelio {

namespace {

// The labels of the header's chip: Pi 0 to 3, Pi 4, Pi 5.
const char *const PI_LABELS[] = {"pinctrl-bcm2835", "pinctrl-bcm2711", "pinctrl-rp1"};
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

// The flags and, for an output, the level it is to drive: a configuration
// without output values would drive it low.
void fillConfig(gpio_v2_line_config *config, bool output, bool level)
{
    memset(config, 0, sizeof *config);
    config->flags = output ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
    if (output) {
        config->num_attrs = 1;
        config->attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
        config->attrs[0].attr.values = level ? 1 : 0;
        config->attrs[0].mask = 1;
    }
}

} // namespace

bool GpioChip::open(std::string *cause)
{
    Kernel &k = kernel();
    std::string denied;
    int found = 0;
    for (int n = 0; n < MAX_CHIPS; n++) {
        std::string path = "/dev/gpiochip" + std::to_string(n);
        int fd = k.open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            if (errno == EACCES || errno == EPERM) {
                found++;
                if (denied.empty()) {
                    denied = path;
                }
            }
            continue;
        }
        found++;
        gpiochip_info info{};
        if (k.ioctl(fd, GPIO_GET_CHIPINFO_IOCTL, &info) == 0) {
            info.label[sizeof info.label - 1] = '\0';
            if (isPiLabel(info.label)) {
                chip_ = fd;
                lines_ = info.lines < MAX_LINES ? static_cast<int>(info.lines) : MAX_LINES;
                path_ = path;
                return true;
            }
        }
        k.close(fd);
    }
    if (!denied.empty()) {
        *cause = "permission denied on " + denied +
                 ": add the user to the gpio group (sudo usermod -aG gpio $USER) and log in again";
    } else if (found == 0) {
        *cause = "no GPIO character device (/dev/gpiochip*): this needs a Raspberry Pi running "
                 "Linux 5.10 or later";
    } else {
        *cause = "no Raspberry Pi GPIO chip: none of the /dev/gpiochip* devices is labelled "
                 "pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1";
    }
    return false;
}

void GpioChip::failed(const char *what, int line)
{
    // Pin calls return nothing; say it once rather than on every call.
    if (!reported_) {
        fprintf(stderr, "GPIO: %s of line %d on %s failed: %s\n", what, line, path_.c_str(),
                strerror(errno));
        reported_ = true;
    }
}

bool GpioChip::request(int line, bool output)
{
    Line &l = line_[line];
    gpio_v2_line_request request;
    memset(&request, 0, sizeof request);
    request.offsets[0] = static_cast<__u32>(line);
    request.num_lines = 1;
    strncpy(request.consumer, CONSUMER, sizeof request.consumer - 1);
    fillConfig(&request.config, output, l.level);
    if (kernel().ioctl(chip_, GPIO_V2_GET_LINE_IOCTL, &request) < 0) {
        failed("request", line);
        return false;
    }
    l.fd = request.fd;
    l.requested = true;
    l.output = output;
    return true;
}

bool GpioChip::configure(int line, bool output)
{
    Line &l = line_[line];
    gpio_v2_line_config config;
    fillConfig(&config, output, l.level);
    if (kernel().ioctl(l.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config) < 0) {
        failed("direction change", line);
        return false;
    }
    l.output = output;
    return true;
}

void GpioChip::setDirection(int line, bool output)
{
    Line &l = line_[line];
    if (!l.requested) {
        request(line, output);
    } else if (l.output != output) {
        configure(line, output);
    }
}

void GpioChip::write(int line, bool level)
{
    Line &l = line_[line];
    l.level = level;
    // An input only keeps the level for when it becomes an output.
    if (l.requested && l.output) {
        gpio_v2_line_values values{};
        values.bits = level ? 1 : 0;
        values.mask = 1;
        if (kernel().ioctl(l.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values) < 0) {
            failed("write", line);
        }
    }
}

bool GpioChip::read(int line)
{
    Line &l = line_[line];
    if (!l.requested && !request(line, false)) {
        return false;
    }
    gpio_v2_line_values values{};
    values.mask = 1;
    if (kernel().ioctl(l.fd, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) < 0) {
        failed("read", line);
        return false;
    }
    return (values.bits & 1) != 0;
}

} // namespace platform::kernelio
