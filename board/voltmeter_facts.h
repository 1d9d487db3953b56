// What the voltmeter's wiring and its program fix, shared by the board,
// voltmeter-check and the benchmarks (the program itself keeps its own, as
// a program of its own must): the backpack's port bits, the caption on row
// 1 and the volts of one converter step.
#ifndef BOARD_VOLTMETER_FACTS_H
#define BOARD_VOLTMETER_FACTS_H

namespace board {

// The usual backpack's port: P0 RS, P1 R/W, P2 E, P3 backlight, P4..P7 D4..D7.
constexpr int PORT_RS = 0, PORT_RW = 1, PORT_E = 2, PORT_BACKLIGHT = 3, PORT_D4 = 4;
constexpr int PORT_DATA[4] = {4, 5, 6, 7};

// The converter's wiringPi pins: chip select, the shared data line, clock.
constexpr int ADC_CS = 3;
constexpr int ADC_DIO = 4;
constexpr int ADC_CLK = 5;

// Row 1 as the voltmeter shows it, exactly 16 characters.
constexpr const char *CAPTION = " ADC0832 DVM 5V ";

// One converter step on the 0 to 5 V scale.
constexpr double VOLTS_PER_CODE = 5.0 / 255;

} // namespace board

#endif
