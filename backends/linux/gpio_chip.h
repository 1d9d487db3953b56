// The Raspberry Pi's GPIO through the kernel's character device (uAPI v2).
// Each line the program uses is requested on first use, in a request of its
// own: a SET_CONFIG replaces the configuration of every line of its request,
// and one without output values drives every output of it low, so the
// direction of the shared data line can change without touching the others.
#ifndef LINUX_BACKEND_GPIO_CHIP_H
#define LINUX_BACKEND_GPIO_CHIP_H

#include <cstdint>
#include <string>

#include "platform/cause.h"

namespace platform::kernelio {

// A line's pull resistor, as the request's flags set it; AsIs: no flag, the
// line keeps whatever it had.
enum class Bias { AsIs, PullUp, PullDown, Disabled };

class GpioChip {
public:
    static constexpr int MAX_LINES = 64;

    // Finds the header's chip by its label, never by its number (the Pi 5's
    // moved from gpiochip4 to gpiochip0). Where there are chips but not yet
    // the header's, it waits for it, up to HEADER_CHIP_WAIT_NS: early in a
    // Pi 5's boot the SoC's own chips are there before the RP1's, which
    // probes later on PCIe.
    static constexpr uint64_t HEADER_CHIP_WAIT_NS = 10'000'000'000ULL;
    Cause open();
    bool hasLine(int line) const { return chip_ >= 0 && line >= 0 && line < lines_; }

    // The chip's device and label, once open() found it.
    std::string name() const { return path_ + ", labelled " + label_; }

    // Requests the line as it is (no direction, no bias: nothing on the pin
    // changes), so that a line another process holds is found now; its
    // first setDirection configures it.
    Cause claim(int line);
    Cause setDirection(int line, bool output);
    // Sets the pull resistor: on the request as it stands, or as an input
    // when the line is not yet requested.
    Cause setBias(int line, Bias bias);
    Cause write(int line, bool level);
    Cause read(int line, bool *level);

private:
    struct Line {
        int fd = -1;
        bool requested = false;
        bool output = false;
        bool asIs = false;  // claimed: requested with no direction of its own yet
        bool level = false; // last level written, driven when the line is an output
        Bias bias = Bias::AsIs;
    };
    Cause scan();
    Cause request(int line, bool output, bool asIs = false);
    Cause configure(int line, bool output);
    Cause failed(const char *what, int line, int error);
    Cause busy(int line);

    int chip_ = -1;
    int lines_ = 0;
    std::string path_;
    std::string label_;
    char holder_[32] = "";
    Line line_[MAX_LINES];
};

} // namespace platform::kernelio

#endif
