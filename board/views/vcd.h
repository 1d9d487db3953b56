// A Value Change Dump of the board's wires, for GTKWave or PulseView: the
// converter's chip select, clock and data line (as the host drives it, as
// the converter drives it, as it stands, and each sample the host takes),
// the expander's eight lines by the display's names, and I2C transactions.
#ifndef BOARD_VCD_H
#define BOARD_VCD_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace board {

class VcdTrace {
public:
    // The signals, in the order of their identifiers.
    enum Signal {
        Cs, Clk, HostDrive, ConverterDrive, DataLine, Sample,
        Rs, Rw, E, Backlight, D4, D5, D6, D7,
        I2cBusy, I2cNak, I2cAddress,
        SignalCount
    };
    static constexpr char X = 'x', Z = 'z';

    ~VcdTrace();
    bool open(const std::string &path, uint64_t t, std::string *error);
    bool isOpen() const { return file_ != nullptr; }

    // A 1-bit signal: '0', '1', 'x' or 'z'.
    void bit(Signal s, char value, uint64_t t);
    // The I2C address, a 7-bit vector.
    void address(int value, uint64_t t);
    // A sample of the data line: a pulse on Sample.
    void sample(uint64_t t);
    void flush();

private:
    void at(uint64_t t);

    FILE *file_ = nullptr;
    uint64_t now_ = 0;
    bool started_ = false;
    char last_[SignalCount] = {};
    int lastAddress_ = -1;
    bool sampleHigh_ = false;
};

} // namespace board

#endif
