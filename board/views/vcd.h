// A Value Change Dump of the board's wires, for GTKWave or PulseView: one
// more listener on the named signals. Each signal is declared in the scope
// of its part, as a one-bit wire; a pulse signal shows each event as a pulse
// that lasts until the next change of any wire; a level set until a known
// time (a controller's busy) returns at that time.
#ifndef BOARD_VIEWS_VCD_H
#define BOARD_VIEWS_VCD_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "board/signals.h"

namespace board {

class VcdTrace : private SignalListener {
public:
    VcdTrace() = default;
    ~VcdTrace() override;
    VcdTrace(const VcdTrace &) = delete;
    VcdTrace &operator=(const VcdTrace &) = delete;

    // Adds a signal to the trace, or takes it out; from the next open().
    void watch(Signal &signal);
    void unwatch(Signal &signal);
    bool open(const std::string &path, uint64_t t, int expanderAddress, std::string *error);
    bool isOpen() const { return file_ != nullptr; }
    void flush();

private:
    void changed(const Signal &signal, uint64_t t) override;
    void at(uint64_t t);
    // Writes the returns due up to t, in time order.
    void returnsUpTo(uint64_t t);
    void check();
    char id(size_t index) const { return static_cast<char>('!' + index); }

    // A failed write shows in the stream's error flag: looked at this often,
    // and at every flush.
    static constexpr unsigned CHECK_EVERY = 4096;
    FILE *file_ = nullptr;
    bool failureSaid_ = false; // a failed write is said once
    std::string path_;
    unsigned unchecked_ = 0;
    std::vector<const Signal *> signals_;
    uint64_t now_ = 0;
    int pulseHigh_ = -1; // a pulse signal that stands high until the next time
    // Timed levels still to return: when, which signal, to what level.
    struct Return {
        uint64_t t;
        size_t signal;
        char level;
    };
    std::vector<Return> returns_;
};

} // namespace board

#endif
