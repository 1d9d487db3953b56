/*
 * Writes the level changes of the watched signals to a file as a VCD trace. Signals are registered
 * with watch() first; open() then declares them and dumps their starting levels, and from there
 * changed() adds each change under a time stamp. Two things are written later than they are heard:
 * the return of a timed level waits in returns_, and a pulse falls at the next stamp. A signal's
 * position in signals_ gives its identifier and is what returns_ and pulseHigh_ hold, so the set
 * has to stay the same while a trace is open.
 */
#include "board/views/vcd.h"

#include "board/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "board/state.h"

namespace board {

VcdTrace::~VcdTrace()
{
    // The timed levels' returns, though nothing follows them.
    if (file_ != nullptr) {
        returnsUpTo(UINT64_MAX);
    }
    // Closing writes out what is still buffered, so a full disk may show only here. failureSaid_
    // keeps a failure that check() has reported from being reported twice.
    if (file_ != nullptr && fclose(file_) != 0 && !failureSaid_) {
        fprintf(stderr, "simulated board: cannot write trace %s: %s\n", path_.c_str(),
                strerror(errno));
    }
}

void VcdTrace::watch(Signal &signal)
{
    // Only the pointer is kept: a signal must outlive the trace or be taken out with unwatch().
    signals_.push_back(&signal);
    signal.listen(this);
}

void VcdTrace::unwatch(Signal &signal)
{
    signals_.erase(std::remove(signals_.begin(), signals_.end(), &signal), signals_.end());
    signal.unlisten(this);
}

bool VcdTrace::open(const std::string &path, uint64_t t, int expanderAddress, std::string *error)
{
    if (file_ != nullptr) {
        returnsUpTo(UINT64_MAX);
        fclose(file_);
    }
    // Created or emptied without following a final symbolic link.
    int fd = aboveStandardStreams(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    file_ = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (file_ == nullptr) {
        *error = "cannot write trace " + path + ": " +
                 (errno == ELOOP ? std::string("it is a symbolic link") : strerror(errno));
        // No FILE owns the descriptor when fdopen() fails, so it is closed by hand, after the
        // message has used errno.
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    path_ = path;
    fprintf(file_,
            "$comment voltmeter board: ADC0832 on GPIO 3/4/5, PCF8574 at 0x%02X with an LCD1602 "
            "$end\n$timescale 1 ns $end\n$scope module board $end\n",
            static_cast<unsigned>(expanderAddress));
    const char *scope = nullptr;
    for (size_t i = 0; i < signals_.size(); i++) {
        const Signal &s = *signals_[i];
        // A new scope starts whenever the name differs from the previous signal's, so signals of
        // one part should be watched one after another; "i2c", "adc0832", "i2c" would open three
        // scopes.
        if (scope == nullptr || strcmp(scope, s.scope()) != 0) {
            if (scope != nullptr) {
                fputs("$upscope $end\n", file_);
            }
            scope = s.scope();
            fprintf(file_, "$scope module %s $end\n", scope);
        }
        fprintf(file_, "$var wire 1 %c %s $end\n", id(i), s.name());
    }
    if (scope != nullptr) {
        fputs("$upscope $end\n", file_);
    }
    fputs("$upscope $end\n$enddefinitions $end\n", file_);
    now_ = t;
    pulseHigh_ = -1;
    returns_.clear();
    fprintf(file_, "#%" PRIu64 "\n$dumpvars\n", t);
    for (size_t i = 0; i < signals_.size(); i++) {
        const Signal &s = *signals_[i];
        // With a return due at 500, a trace opened at 300 dumps the present level and queues the
        // return; one opened at 500 or later dumps the level after it and queues nothing.
        fprintf(file_, "%c%c\n", s.levelAt(t), id(i));
        if (s.until() > t) {
            returns_.push_back({s.until(), i, s.after()});
        }
    }
    fputs("$end\n", file_);
    check();
    return true;
}

// The first write that fails ends the run: a trace with a hole in it would
// show a wrong picture of the wires.
void VcdTrace::check()
{
    // The stream's error mark stays set, so a failure in any write since the last check is still
    // found here.
    if (ferror(file_) != 0) {
        int error = errno;
        fprintf(stderr, "simulated board: cannot write trace %s: %s\n", path_.c_str(),
                strerror(error != 0 ? error : EIO));
        failureSaid_ = true;
        exit(STATUS_BOARD_FAILED);
    }
}

void VcdTrace::at(uint64_t t)
{
    // Stamps only move forward, and changes at the same time share one. A pulse at 100 followed by
    // a change at 250 gives #250, the pulse's fall, then the change.
    if (t > now_) {
        now_ = t;
        fprintf(file_, "#%" PRIu64 "\n", t);
        if (pulseHigh_ >= 0) {
            fprintf(file_, "0%c\n", id(static_cast<size_t>(pulseHigh_)));
            pulseHigh_ = -1;
        }
    }
}

void VcdTrace::returnsUpTo(uint64_t t)
{
    while (!returns_.empty()) {
        // The queue is unsorted, so the earliest is picked each time to keep the stamps rising.
        // With returns at 700 and 400 and t at 500, the one at 400 is written and the other waits.
        auto next = std::min_element(returns_.begin(), returns_.end(),
                                     [](const Return &a, const Return &b) { return a.t < b.t; });
        if (next->t > t) {
            return;
        }
        Return due = *next;
        returns_.erase(next);
        at(due.t);
        fprintf(file_, "%c%c\n", due.level, id(due.signal));
    }
}

void VcdTrace::changed(const Signal &signal, uint64_t t)
{
    if (file_ == nullptr) {
        return;
    }
    // Returns that fell due since the last change go first, because at() cannot step back to them.
    // One due exactly at t also precedes the new level, which then holds.
    returnsUpTo(t);
    for (size_t i = 0; i < signals_.size(); i++) {
        if (signals_[i] != &signal) {
            continue;
        }
        if (signal.isPulse() && signal.level() != '1') {
            return; // the pulse ends at the next time written
        }
        at(t);
        // A level set again before its return: the new one holds.
        returns_.erase(std::remove_if(returns_.begin(), returns_.end(),
                                      [i](const Return &r) { return r.signal == i; }),
                       returns_.end());
        if (signal.until() > t) {
            returns_.push_back({signal.until(), i, signal.after()});
        }
        fprintf(file_, "%c%c\n", signal.level(), id(i));
        if (signal.isPulse()) {
            pulseHigh_ = static_cast<int>(i);
        }
        if (++unchecked_ == CHECK_EVERY) {
            unchecked_ = 0;
            check();
        }
        return;
    }
}

void VcdTrace::flush()
{
    if (file_ != nullptr) {
        // Pushes the buffer out so that check() sees a failure now. Returns still pending stay
        // queued, since their time has not been reached.
        fflush(file_);
        check();
    }
}

} // namespace board
