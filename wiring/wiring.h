// The voltmeter's wiring, as the board, the layer's set-up, the kernel back
// end, voltmeter-check, the tools and the benchmarks share it: the one place
// of each fact. The program itself keeps its own constants, as a program of
// its own must; tests/program_agrees.cpp checks them against these when it
// is built.
#ifndef WIRING_WIRING_H
#define WIRING_WIRING_H

namespace wiring {

// The converter's wiringPi pins: chip select, the shared data line, clock
// (BCM 22, 23 and 24; header pins 15, 16 and 18).
constexpr int ADC_CS = 3;
constexpr int ADC_DIO = 4;
constexpr int ADC_CLK = 5;
constexpr int CONVERTER_PINS[3] = {ADC_CS, ADC_DIO, ADC_CLK};

// The first wiringPi pin number of the expander's eight.
constexpr int PIN_BASE = 64;

// The usual backpack's port: P0 RS, P1 R/W, P2 E, P3 backlight, P4..P7 D4..D7.
constexpr int PORT_RS = 0, PORT_RW = 1, PORT_E = 2, PORT_BACKLIGHT = 3, PORT_D4 = 4;
constexpr int PORT_DATA[4] = {4, 5, 6, 7};

// Where the backpack's PCF8574 answers, from the build's one definition
// (VOLTMETER_EXPANDER_ADDRESS in CMakeLists.txt); 0x27 is all three address
// pins high, as a backpack comes.
#ifndef VOLTMETER_EXPANDER_ADDRESS
#error "VOLTMETER_EXPANDER_ADDRESS comes from the build: link the wiring target"
#endif
constexpr int EXPANDER_ADDRESS = VOLTMETER_EXPANDER_ADDRESS;

// Where such an expander can answer: a PCF8574 at 0x20 to 0x27 (A2 A1 A0
// from all bridged to all open), a PCF8574A at 0x38 to 0x3F.
constexpr bool isExpanderAddress(long address)
{
    return (address >= 0x20 && address <= 0x27) || (address >= 0x38 && address <= 0x3F);
}
static_assert(isExpanderAddress(EXPANDER_ADDRESS), "not a PCF8574's address");

// Row 1 as the voltmeter shows it, exactly 16 characters.
constexpr const char *CAPTION = " ADC0832 DVM 5V ";

// One converter step on the 0 to 5 V scale, as the program scales it.
constexpr double VOLTS_PER_CODE = 5.0 / 255;

} // namespace wiring

#endif
