// HD44780 instruction set and the waits the controller needs.
#ifndef PLATFORM_HD44780_H
#define PLATFORM_HD44780_H

#include <cstdint>

namespace platform::hd44780 {

// Instructions (RS low). Each bit named as the controller's data sheet does.
constexpr uint8_t CLEAR_DISPLAY = 0x01;
constexpr uint8_t RETURN_HOME = 0x02;
constexpr uint8_t ENTRY_MODE = 0x04;
constexpr uint8_t ENTRY_INCREMENT = 0x02; // address counter counts up after each character
constexpr uint8_t DISPLAY_CONTROL = 0x08;
constexpr uint8_t DISPLAY_ON = 0x04;
constexpr uint8_t FUNCTION_SET = 0x20;
constexpr uint8_t FUNCTION_8BIT = 0x10;  // DL: 8-bit interface
constexpr uint8_t FUNCTION_2LINE = 0x08; // N: two display lines
constexpr uint8_t SET_DDRAM_ADDRESS = 0x80;

// Function set as a lone nibble, before the interface is known to be 4-bit.
constexpr uint8_t NIBBLE_8BIT = (FUNCTION_SET | FUNCTION_8BIT) >> 4; // 0x3
constexpr uint8_t NIBBLE_4BIT = FUNCTION_SET >> 4;                   // 0x2

// Each of the two DDRAM lines holds 40 cells, whatever the display shows.
constexpr int DDRAM_LINE_CELLS = 40;

// DDRAM address of the first cell of each row: rows 0 and 1 start the two
// 40-cell lines; rows 2 and 3 of a four-row display continue them.
constexpr uint8_t rowAddress(int row, int cols)
{
    return static_cast<uint8_t>((row & 1 ? 0x40 : 0x00) + (row & 2 ? cols : 0));
}

// Waits, in nanoseconds. The data sheet gives execution times at the
// nominal 270 kHz oscillator; the HD44780U's may run anywhere from 190 kHz
// to 350 kHz, and a controller runs slower in proportion, so every time
// that depends on the oscillator is scaled by 270/190 (37 us -> 52.6 us,
// 1.52 ms -> 2.16 ms).
constexpr uint64_t scaleToSlowestOscillator(uint64_t ns)
{
    return (ns * 270 + 189) / 190;
}
// After power reaches 2.7 V the controller needs more than 40 ms before the
// first instruction (15 ms after 4.5 V).
constexpr uint64_t POWER_ON_NS = 40 * 1000 * 1000;
// Initialisation by instruction: more than 4.1 ms after the first 0x3
// nibble, more than 100 us after the second; the controller counts both on
// its oscillator.
constexpr uint64_t INIT_FIRST_NS = scaleToSlowestOscillator(4100 * 1000);
constexpr uint64_t INIT_SECOND_NS = scaleToSlowestOscillator(100 * 1000);
// Most instructions and a data write: 37 us.
constexpr uint64_t EXECUTE_NS = scaleToSlowestOscillator(37 * 1000);
// Clear display and return home: 1.52 ms.
constexpr uint64_t CLEAR_HOME_NS = scaleToSlowestOscillator(1520 * 1000);

} // namespace platform::hd44780

#endif
