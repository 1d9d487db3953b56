#include "board/views/vcd.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace board {

VcdTrace::~VcdTrace()
{
    if (file_ != nullptr) {
        fclose(file_);
    }
}

void VcdTrace::watch(Signal &signal)
{
    signals_.push_back(&signal);
    signal.listen(this);
}

bool VcdTrace::open(const std::string &path, uint64_t t, std::string *error)
{
    if (file_ != nullptr) {
        fclose(file_);
    }
    file_ = fopen(path.c_str(), "we");
    if (file_ == nullptr) {
        *error = "cannot write trace " + path + ": " + strerror(errno);
        return false;
    }
    fputs("$comment voltmeter board: ADC0832 on GPIO 3/4/5, PCF8574 at 0x27 with an LCD1602 "
          "$end\n$timescale 1 ns $end\n$scope module board $end\n",
          file_);
    const char *scope = nullptr;
    for (size_t i = 0; i < signals_.size(); i++) {
        const Signal &s = *signals_[i];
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
    fprintf(file_, "#%" PRIu64 "\n$dumpvars\n", t);
    for (size_t i = 0; i < signals_.size(); i++) {
        fprintf(file_, "%c%c\n", signals_[i]->level(), id(i));
    }
    fputs("$end\n", file_);
    return true;
}

void VcdTrace::at(uint64_t t)
{
    if (t > now_) {
        now_ = t;
        fprintf(file_, "#%" PRIu64 "\n", t);
        if (pulseHigh_ >= 0) {
            fprintf(file_, "0%c\n", id(static_cast<size_t>(pulseHigh_)));
            pulseHigh_ = -1;
        }
    }
}

void VcdTrace::changed(const Signal &signal, uint64_t t)
{
    if (file_ == nullptr) {
        return;
    }
    for (size_t i = 0; i < signals_.size(); i++) {
        if (signals_[i] != &signal) {
            continue;
        }
        if (signal.isPulse() && signal.level() != '1') {
            return; // the pulse ends at the next time written
        }
        at(t);
        fprintf(file_, "%c%c\n", signal.level(), id(i));
        if (signal.isPulse()) {
            pulseHigh_ = static_cast<int>(i);
        }
        return;
    }
}

void VcdTrace::flush()
{
    if (file_ != nullptr) {
        fflush(file_);
    }
}

} // namespace board
