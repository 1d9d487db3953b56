#include "recording_backend.h"

#include "platform/backend.h"

Recording &recording()
{
    static Recording r;
    return r;
}

namespace {

class RecordingBackend : public platform::Backend {
public:
    int setup() override { return 0; }
    bool hasPin(int pin) const override { return pin >= 0 && pin < 32; }
    void pinMode(int pin, int mode) override { record("pinMode", pin, mode); }
    void digitalWrite(int pin, int value) override { record("digitalWrite", pin, value); }
    int digitalRead(int pin) override
    {
        Recording &r = recording();
        int level = r.nextRead < r.reads.size() ? r.reads[r.nextRead++] : 0;
        record("digitalRead", pin, level);
        return level;
    }
    int i2cWrite(int, const uint8_t *, size_t) override { return -6; }
    int i2cRead(int, uint8_t *, size_t) override { return -6; }
    uint64_t nowNs() override { return now_; }
    void waitNs(uint64_t ns) override { now_ += ns; }
    void delayMs(unsigned ms) override { record("delay", -1, static_cast<int>(ms)); }
    void delayUs(unsigned us) override
    {
        record("delayMicroseconds", -1, static_cast<int>(us));
        now_ += us * 1000ull;
    }

private:
    void record(const char *name, int pin, int value)
    {
        Recording &r = recording();
        r.calls.push_back(Call{name, pin, value});
        if (r.calls.size() == r.stallAfter) {
            now_ += r.stallNs;
        }
    }
    uint64_t now_ = 0;
};

} // namespace

namespace platform {

Backend &backend()
{
    static RecordingBackend b;
    return b;
}

} // namespace platform
