// The library layer on the plain Linux kernel interfaces: the GPIO character
// device and i2c-dev, with the host's monotonic clock.
#include <cstdio>
#include <new>

#include <wiringPi.h>

#include "platform/backend.h"
#include "backends/linux/kernel.h"
#include "backends/linux/gpio_chip.h"
#include "backends/linux/i2c_dev.h"
#include "backends/linux/linux_backend.h"
#include "backends/linux/pin_map.h"

namespace platform::kernelio {

namespace {

class LinuxBackend : public Backend {
public:
    int setup() override
    {
        if (ready_) {
            return 0;
        }
        std::string cause;
        if (!chip_.open(&cause)) {
            fprintf(stderr, "GPIO: %s\n", cause.c_str());
            return -1;
        }
        ready_ = true;
        return 0;
    }

    bool hasPin(int pin) const override { return chip_.hasLine(bcmLine(pin)); }
    void pinMode(int pin, int mode) override { chip_.setDirection(bcmLine(pin), mode == OUTPUT); }
    void digitalWrite(int pin, int value) override { chip_.write(bcmLine(pin), value != LOW); }
    int digitalRead(int pin) override { return chip_.read(bcmLine(pin)) ? HIGH : LOW; }

    int i2cWrite(int address, const uint8_t *data, size_t count) override
    {
        return i2c_.write(address, data, count);
    }
    int i2cRead(int address, uint8_t *data, size_t count) override
    {
        return i2c_.read(address, data, count);
    }

    uint64_t nowNs() override { return kernel().clockNs(); }
    void waitNs(uint64_t ns) override { kernel().waitUntilNs(kernel().clockNs() + ns); }
    void delayMs(unsigned ms) override
    {
        kernel().waitUntilNs(kernel().clockNs() + static_cast<uint64_t>(ms) * 1000000u);
    }
    void delayUs(unsigned us) override
    {
        kernel().waitUntilNs(kernel().clockNs() + static_cast<uint64_t>(us) * 1000u);
    }

private:
    GpioChip chip_;
    I2cDev i2c_;
    bool ready_ = false;
};

} // namespace

} // namespace platform::kernelio

namespace platform {

namespace {

alignas(kernelio::LinuxBackend) unsigned char storage[sizeof(kernelio::LinuxBackend)];
kernelio::LinuxBackend *instance;

} // namespace

Backend &backend()
{
    if (instance == nullptr) {
        instance = new (storage) kernelio::LinuxBackend();
    }
    return *instance;
}

void kernelio::forgetBackendState()
{
    if (instance != nullptr) {
        instance->~LinuxBackend();
        instance = nullptr;
    }
}

} // namespace platform
