// Named wires of the board. A signal has a level ('0', '1', 'z' for high
// impedance, 'x' unknown) and tells its listeners when the level changes:
// the chip models hook the wires they sit on, and the trace writer hooks
// them all. A few signals exist only so that a trace can show them (a
// sample taken by the host, a bus transaction in progress).
#ifndef BOARD_SIGNALS_H
#define BOARD_SIGNALS_H

#include <cstdint>

namespace board {

class Signal;

class SignalListener {
public:
    virtual ~SignalListener() = default;
    virtual void changed(const Signal &signal, uint64_t t) = 0;
};

class Signal {
public:
    // scope: the part the wire belongs to ("adc0832", "backpack", "i2c").
    // A pulse signal stands at '0' and shows single events as short pulses.
    Signal(const char *scope, const char *name, bool pulse = false)
        : scope_(scope), name_(name), pulse_(pulse), level_(pulse ? '0' : 'x')
    {
    }
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    const char *scope() const { return scope_; }
    const char *name() const { return name_; }
    bool isPulse() const { return pulse_; }
    char level() const { return level_; }
    bool high() const { return level_ == '1'; }

    // A level that stands already costs a comparison: most of a cycle's
    // writes leave most wires as they were.
    void set(char level, uint64_t t)
    {
        if (level != level_ || until_ != 0) {
            change(level, t);
        }
    }
    void set(bool high, uint64_t t) { set(high ? '1' : '0', t); }
    // A level that lasts until a known time and then gives way to `after`
    // (a controller busy for its execution time): listeners hear it at t,
    // even when the level was already standing, and a trace writes its
    // return at `until` itself.
    void setUntil(char level, uint64_t t, uint64_t until, char after);
    // Of a level set with setUntil: when it gives way (0: it lasts), and to what.
    uint64_t until() const { return until_; }
    char after() const { return after_; }
    // The level at t, the return of a level set with setUntil included.
    char levelAt(uint64_t t) const { return until_ != 0 && t >= until_ ? after_ : level_; }
    // A pulse signal: one event at t.
    void pulse(uint64_t t);
    void listen(SignalListener *listener);
    void unlisten(SignalListener *listener);
    // Whether anything hears it: a wire drawn only for a trace need not be
    // drawn when no trace is open.
    bool heard() const { return count_ > 0; }

private:
    void change(char level, uint64_t t);

    static constexpr int MAX_LISTENERS = 4;
    const char *scope_;
    const char *name_;
    bool pulse_;
    char level_;
    uint64_t until_ = 0;
    char after_ = '0';
    SignalListener *listeners_[MAX_LISTENERS] = {};
    int count_ = 0;
};

} // namespace board

#endif
