// System calls the Linux back end makes for one converter read and one display
// cycle, counted against the fake kernel (the simulated board behind the
// kernel seam), with what they would cost on a Raspberry Pi.
#include <cstdio>
#include <memory>

#include <lcd.h>
#include <pcf8574.h>

#include "wiring/wiring.h"
#include <wiringPi.h>

#include "src/ADC0832.h"
#include "backends/linux/fake/fake_kernel.h"
#include "board/state.h"

namespace {

// hardware.md: an ioctl costs about 1 to 7 us on a Pi (slowest on a Pi Zero);
// an i2c-dev write about 40 to 60 us of system-call cost on top of the wire.
constexpr double IOCTL_US_FAST = 1, IOCTL_US_SLOW = 7;
constexpr double I2C_WRITE_US_FAST = 40, I2C_WRITE_US_SLOW = 60;

struct Cost {
    SyscallCounts calls;
    uint64_t wireNs;
};

Cost operator-(const Cost &a, const Cost &b)
{
    SyscallCounts c;
    c.open = a.calls.open - b.calls.open;
    c.close = a.calls.close - b.calls.close;
    c.ioctl = a.calls.ioctl - b.calls.ioctl;
    c.read = a.calls.read - b.calls.read;
    c.write = a.calls.write - b.calls.write;
    return Cost{c, a.wireNs - b.wireNs};
}

void displayCycle(int fd, double volts)
{
    lcdPosition(fd, 0, 0);
    lcdPrintf(fd, "Voltage: ");
    lcdPosition(fd, 9, 0);
    lcdPrintf(fd, "%2.2f V", volts);
}

void report(const char *key, const char *what, const Cost &c)
{
    double fast = c.calls.ioctl * IOCTL_US_FAST + c.calls.write * I2C_WRITE_US_FAST +
                  c.calls.read * I2C_WRITE_US_FAST + c.wireNs / 1000.0;
    double slow = c.calls.ioctl * IOCTL_US_SLOW + c.calls.write * I2C_WRITE_US_SLOW +
                  c.calls.read * I2C_WRITE_US_SLOW + c.wireNs / 1000.0;
    printf("%-44s %4lu ioctl %3lu write %2lu read  ~%6.0f to %6.0f us on a Pi\n", what,
           c.calls.ioctl, c.calls.write, c.calls.read, fast, slow);
    printf("%s_ioctls=%lu\n%s_writes=%lu\n%s_reads=%lu\n%s_syscalls=%lu\n%s_pi_us_min=%.0f\n"
           "%s_pi_us_max=%.0f\n",
           key, c.calls.ioctl, key, c.calls.write, key, c.calls.read, key, c.calls.total(), key,
           fast, key, slow);
}

} // namespace

int main()
{
    static board::BoardState state;
    board::powerOn(&state);
    board::Config config;
    config.clock = board::ClockKind::Real;
    config.draw = false;
    config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, 100 * 5.0 / 256};
    board::Board board(config, state);
    FakeKernel kernel(&board, {});
    useFakeKernel(&kernel);
    auto now = [&] { return Cost{kernel.counts, state.stats.i2cWireNs}; };

    Cost before = now();
    if (wiringPiSetup() < 0 || !pcf8574Setup(wiring::PIN_BASE, wiring::EXPANDER_ADDRESS)) {
        fprintf(stderr, "set-up failed\n");
        return 1;
    }
    pinMode(65, OUTPUT);
    digitalWrite(65, LOW);
    int fd = lcdInit(2, 16, 4, 64, 66, 68, 69, 70, 71, 0, 0, 0, 0);
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, " ADC0832 DVM 5V ");
    ADC0832_Init();
    Cost startup = now() - before;

    get_ADC_Result(); // the first read requests the lines
    before = now();
    uint8_t code = get_ADC_Result();
    Cost read = now() - before;

    before = now();
    displayCycle(fd, code * 5.0 / 255);
    Cost first = now() - before;
    before = now();
    displayCycle(fd, code * 5.0 / 255);
    Cost steady = now() - before;
    before = now();
    displayCycle(fd, (code + 1) * 5.0 / 255);
    Cost step = now() - before;

    printf("System calls of the Linux back end (cost: ioctl 1 to 7 us, i2c-dev write or read\n"
           "40 to 60 us, plus the wire time at 100 kHz)\n\n");
    report("startup", "start-up (set-up, display init, caption)", startup);
    report("read", "one converter read", read);
    report("first_write", "display cycle, first write of row 0", first);
    report("steady", "display cycle, reading unchanged", steady);
    report("one_step", "display cycle, reading one step up", step);
    printf("refused_requests=%zu\n", kernel.refusals.size());
    return kernel.refusals.empty() ? 0 : 1;
}
