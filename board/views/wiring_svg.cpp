#include "board/views/wiring_svg.h"

#include <cstdio>
#include <initializer_list>
#include <utility>

#include "wiring/pi_header.h"
#include "wiring/wiring.h"

namespace board {

namespace {

// The picture's grid: the header on the left, the converter and the
// backpack in the middle, the display on the right.
constexpr int HEADER_X = 10, HEADER_W = 170;
constexpr int CHIP_X = 300, CHIP_W = 160;
constexpr int LCD_X = 590, LCD_W = 150;
constexpr int BACKPACK_Y = 20, ADC_Y = 175;
constexpr int PORT_Y0 = 42, PORT_STEP = 13; // the port's P0 .. P7
constexpr int SDA_Y = 70, SCL_Y = 95;
constexpr int CS_Y = 205, DIO_Y = 230, CLK_Y = 255;

std::string n(int value)
{
    return std::to_string(value);
}

std::string hex(int address)
{
    const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(address >> 4) & 15] + digits[address & 15];
}

// A path of straight strokes, "M180 205 H300" and the like: each a command
// letter and its number (' ': the number alone, a move's second).
std::string path(std::initializer_list<std::pair<char, int>> strokes)
{
    std::string d;
    for (const auto &s : strokes) {
        d += (d.empty() ? "" : " ") + (s.first == ' ' ? "" : std::string(1, s.first)) + n(s.second);
    }
    return d;
}

std::string box(int x, int y, int w, int h, const char *title, bool faulty)
{
    return "<rect x=\"" + n(x) + "\" y=\"" + n(y) + "\" width=\"" + n(w) + "\" height=\"" + n(h) +
           "\" rx=\"4\" class=\"part" + (faulty ? " missing" : "") + "\"/><text x=\"" + n(x + 8) + "\" y=\"" +
           n(y + 16) + "\" class=\"title\">" + title + "</text>";
}

std::string label(int x, int y, const std::string &text, const char *anchor = "start")
{
    return "<text x=\"" + n(x) + "\" y=\"" + n(y + 4) + "\" text-anchor=\"" + anchor + "\">" + text + "</text>";
}

std::string faultMark(int x, int y, const char *fault, const std::string &text)
{
    return "<text x=\"" + n(x) + "\" y=\"" + n(y + 4) + "\" class=\"fault\" data-fault=\"" + fault + "\">" +
           text + "</text>";
}

std::string wire(const char *name, const std::string &path)
{
    return std::string("<path class=\"wire\" data-wire=\"") + name + "\" data-level=\"1\" d=\"" + path + "\"/>";
}

// A header pin's line: "pin 15, GPIO 22".
std::string headerLine(int bcm)
{
    return "pin " + n(wiring::headerPin(bcm)) + ", GPIO " + n(bcm);
}

// The name of each of the expander's port bits on the display's side.
const char *portName(int bit)
{
    static const char *names[8];
    names[wiring::PORT_RS] = "RS";
    names[wiring::PORT_RW] = "R/W";
    names[wiring::PORT_E] = "E";
    names[wiring::PORT_BACKLIGHT] = "backlight";
    static const char *data[4] = {"D4", "D5", "D6", "D7"};
    for (int i = 0; i < 4; i++) {
        names[wiring::PORT_DATA[i]] = data[i];
    }
    return names[bit];
}

} // namespace

std::string wiringSvg(const Config &config)
{
    const FaultPlan &plan = config.faults;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 760 290\" "
                      "width=\"760\" height=\"290\" role=\"img\" "
                      "aria-label=\"The board's wiring, each wire at its level\">";

    // The Pi's header: the converter's three lines and the I2C bus.
    svg += box(HEADER_X, BACKPACK_Y, HEADER_W, 255, "Raspberry Pi header", config.noGpio);
    svg += label(HEADER_X + 8, SDA_Y, headerLine(wiring::I2C1_SDA_BCM) + " SDA");
    svg += label(HEADER_X + 8, SCL_Y, headerLine(wiring::I2C1_SCL_BCM) + " SCL");
    const int pins[3] = {wiring::ADC_CS, wiring::ADC_DIO, wiring::ADC_CLK};
    const int ys[3] = {CS_Y, DIO_Y, CLK_Y};
    for (int i = 0; i < 3; i++) {
        svg += label(HEADER_X + 8, ys[i], headerLine(wiring::bcmLine(pins[i])));
    }
    if (config.noGpio) {
        svg += faultMark(HEADER_X + 8, 150, "no-gpio", "no GPIO: nothing to set up");
    }

    // The converter, its DI and DO joined into one data line.
    svg += box(CHIP_X, ADC_Y, CHIP_W, 100, "ADC0832", plan.converterOff);
    svg += label(CHIP_X + 8, CS_Y, "CS");
    svg += label(CHIP_X + 8, DIO_Y - 6, "DI");
    svg += label(CHIP_X + 8, DIO_Y + 8, "DO");
    svg += label(CHIP_X + 8, CLK_Y, "CLK");
    svg += label(CHIP_X + CHIP_W - 8, CS_Y, "CH0: the input", "end");
    const int headerEnd = HEADER_X + HEADER_W;
    svg += wire("CS", path({{'M', headerEnd}, {' ', CS_Y}, {'H', CHIP_X}}));
    svg += wire("DIO", path({{'M', headerEnd}, {' ', DIO_Y}, {'H', CHIP_X - 20}, {'V', DIO_Y - 6}, {'H', CHIP_X},
                              {'M', CHIP_X - 20}, {' ', DIO_Y}, {'V', DIO_Y + 8}, {'H', CHIP_X}}));
    svg += wire("CLK", path({{'M', headerEnd}, {' ', CLK_Y}, {'H', CHIP_X}}));
    if (plan.stuckLow || plan.stuckHigh) {
        svg += faultMark(headerEnd + 8, DIO_Y - 10, plan.stuckLow ? "stuck-low" : "stuck-high",
                         plan.stuckLow ? "stuck low" : "stuck high");
    }
    if (plan.converterOff) {
        svg += faultMark(CHIP_X + 60, CLK_Y, "converter-off", "no power: DO never driven");
    }

    // The backpack: its address straps and maker, the bus, the port.
    const int address = config.expanderAddress;
    const bool pcf8574a = address >= 0x38;
    const int straps = address - (pcf8574a ? 0x38 : 0x20);
    svg += box(CHIP_X, BACKPACK_Y, CHIP_W, 140, pcf8574a ? "PCF8574A" : "PCF8574", config.noDisplay);
    svg += label(CHIP_X + 8, 52, "at " + hex(address));
    svg += label(CHIP_X + 8, SDA_Y, "SDA");
    svg += label(CHIP_X + 8, SCL_Y, "SCL");
    svg += wire("SDA", path({{'M', headerEnd}, {' ', SDA_Y}, {'H', CHIP_X}}));
    svg += wire("SCL", path({{'M', headerEnd}, {' ', SCL_Y}, {'H', CHIP_X}}));
    const int defaultStraps = wiring::EXPANDER_ADDRESS & 7;
    // Each strap: 1 open (pulled high, as a backpack comes), 0 bridged to ground.
    std::string strapText = "A2 A1 A0:";
    for (int bit = 2; bit >= 0; bit--) {
        strapText += (straps >> bit) & 1 ? " 1" : " 0";
    }
    if (straps != defaultStraps || pcf8574a != (wiring::EXPANDER_ADDRESS >= 0x38)) {
        svg += faultMark(CHIP_X + 8, 125, "expander-address", strapText);
    } else {
        svg += label(CHIP_X + 8, 125, strapText);
    }
    if (config.expander == Pcf8574::Variant::Ti) {
        svg += faultMark(CHIP_X + 8, 145, "ti", "TI's part: one byte a write");
    }
    if (config.noDisplay) {
        svg += faultMark(CHIP_X + 8, 110, "no-display",
                         "nothing answers at " + hex(address));
    }

    // The display, on the expander's port.
    svg += box(LCD_X, BACKPACK_Y, LCD_W, 140, "HD44780 (LCD1602)", config.noLcd || config.noDisplay);
    for (int bit = 0; bit < 8; bit++) {
        const int y = PORT_Y0 + 8 + bit * PORT_STEP;
        char name[4];
        snprintf(name, sizeof name, "P%d", bit);
        svg += label(CHIP_X + CHIP_W - 8, y, name, "end");
        svg += label(LCD_X + 8, y, portName(bit));
        const int chipEnd = CHIP_X + CHIP_W;
        if (bit == plan.openJoint) {
            // The joint at the display's end is open (or bridged to ground).
            svg += wire(name, path({{'M', chipEnd}, {' ', y}, {'H', LCD_X - 50}}));
            svg += faultMark(LCD_X - 46, y, "bad-joint", plan.jointToGround ? "to GND" : "open");
        } else {
            svg += wire(name, path({{'M', chipEnd}, {' ', y}, {'H', LCD_X}}));
        }
    }
    if (config.noLcd) {
        svg += faultMark(LCD_X + 8, 150, "no-lcd", "no controller on the backpack");
    }
    return svg + "</svg>";
}

} // namespace board
