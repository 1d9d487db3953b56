/*
 * Computes an analog input's voltage from device time alone: constant, or a triangle peaking at
 * half the period.
 */
#include "board/chips/analog_source.h"

namespace board {

double AnalogSource::at(uint64_t ns) const
{
    if (kind == Kind::Fixed) {
        return volts;
    }
    double phase = static_cast<double>(ns % periodNs) / static_cast<double>(periodNs);
    return fullScale * (phase < 0.5 ? 2.0 * phase : 2.0 * (1.0 - phase));
}

} // namespace board
