#include "board/views/vcd.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace board {

namespace {

const char *const NAMES[VcdTrace::SignalCount] = {
    "CS", "CLK", "DIO_host", "DIO_adc", "DIO", "sample",
    "RS", "RW", "E", "BL", "D4", "D5", "D6", "D7",
    "busy", "nak", "address"};

char id(int s)
{
    return static_cast<char>('!' + s);
}

} // namespace

VcdTrace::~VcdTrace()
{
    if (file_ != nullptr) {
        fclose(file_);
    }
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
          "$end\n$timescale 1 ns $end\n$scope module board $end\n$scope module adc0832 $end\n",
          file_);
    for (int s = 0; s < SignalCount; s++) {
        if (s == Rs) {
            fputs("$upscope $end\n$scope module lcd $end\n", file_);
        } else if (s == I2cBusy) {
            fputs("$upscope $end\n$scope module i2c $end\n", file_);
        }
        fprintf(file_, "$var %s %d %c %s $end\n", s == I2cAddress ? "reg" : "wire",
                s == I2cAddress ? 7 : 1, id(s), NAMES[s]);
    }
    fputs("$upscope $end\n$upscope $end\n$enddefinitions $end\n", file_);
    now_ = t;
    fprintf(file_, "#%" PRIu64 "\n$dumpvars\n", t);
    for (int s = 0; s < SignalCount; s++) {
        if (s != I2cAddress) {
            fprintf(file_, "x%c\n", id(s));
            last_[s] = 'x';
        }
    }
    fprintf(file_, "bxxxxxxx %c\n$end\n", id(I2cAddress));
    started_ = true;
    return true;
}

void VcdTrace::at(uint64_t t)
{
    if (t > now_) {
        now_ = t;
        fprintf(file_, "#%" PRIu64 "\n", t);
    }
    if (sampleHigh_) {
        fprintf(file_, "0%c\n", id(Sample));
        sampleHigh_ = false;
        last_[Sample] = '0';
    }
}

void VcdTrace::bit(Signal s, char value, uint64_t t)
{
    if (file_ == nullptr || last_[s] == value) {
        return;
    }
    at(t);
    fprintf(file_, "%c%c\n", value, id(s));
    last_[s] = value;
}

void VcdTrace::address(int value, uint64_t t)
{
    if (file_ == nullptr || value == lastAddress_) {
        return;
    }
    at(t);
    char bits[8];
    for (int i = 0; i < 7; i++) {
        bits[i] = (value >> (6 - i)) & 1 ? '1' : '0';
    }
    bits[7] = '\0';
    fprintf(file_, "b%s %c\n", bits, id(I2cAddress));
    lastAddress_ = value;
}

void VcdTrace::sample(uint64_t t)
{
    if (file_ == nullptr) {
        return;
    }
    at(t);
    fprintf(file_, "1%c\n", id(Sample));
    sampleHigh_ = true;
    last_[Sample] = '1';
}

void VcdTrace::flush()
{
    if (file_ != nullptr) {
        fflush(file_);
    }
}

} // namespace board
