// What stands on the converter's analog input: a fixed voltage, or a
// triangle sweep from 0 V to full scale and back over device time.
#ifndef BOARD_ANALOG_SOURCE_H
#define BOARD_ANALOG_SOURCE_H

#include <cstdint>

namespace board {

struct AnalogSource {
    enum class Kind { Fixed, Sweep } kind = Kind::Fixed;
    double volts = 0.0;        // Fixed
    double fullScale = 5.0;    // Sweep: top of the triangle
    uint64_t periodNs = 10ull * 1000 * 1000 * 1000; // Sweep: 0 V -> top -> 0 V

    double at(uint64_t ns) const;
};

} // namespace board

#endif
