// The program keeps its own constants, as the wiringPi program it is; the
// board, the check and the tools take theirs from wiring/wiring.h. This
// unit, built with the voltmeter, stops the build where the two disagree.
#include "wiring/wiring.h"

#define main program_agrees_main
#include "src/main.cpp"
#undef main

// The program's scale, under a name of its own: its macro has the wiring's.
constexpr double PROGRAM_VOLTS_PER_CODE = VOLTS_PER_CODE;
#undef VOLTS_PER_CODE

static_assert(ADC_CS_PIN == wiring::ADC_CS && ADC_DIO_PIN == wiring::ADC_DIO &&
                  ADC_CLK_PIN == wiring::ADC_CLK,
              "src/ADC0832.h and wiring/wiring.h name other converter pins");
static_assert(EXPANDER_PIN_BASE == wiring::PIN_BASE, "another expander pin base");
static_assert(EXPANDER_I2C_ADDRESS == wiring::EXPANDER_ADDRESS, "another expander address");
static_assert(LCD_RS_PIN - EXPANDER_PIN_BASE == wiring::PORT_RS &&
                  LCD_RW_PIN - EXPANDER_PIN_BASE == wiring::PORT_RW &&
                  LCD_E_PIN - EXPANDER_PIN_BASE == wiring::PORT_E &&
                  LCD_BACKLIGHT_PIN - EXPANDER_PIN_BASE == wiring::PORT_BACKLIGHT &&
                  LCD_D4_PIN - EXPANDER_PIN_BASE == wiring::PORT_DATA[0] &&
                  LCD_D5_PIN - EXPANDER_PIN_BASE == wiring::PORT_DATA[1] &&
                  LCD_D6_PIN - EXPANDER_PIN_BASE == wiring::PORT_DATA[2] &&
                  LCD_D7_PIN - EXPANDER_PIN_BASE == wiring::PORT_DATA[3],
              "another backpack wiring");
static_assert(PROGRAM_VOLTS_PER_CODE == wiring::VOLTS_PER_CODE, "another scale");

namespace {

constexpr bool same(const char *a, const char *b)
{
    return *a == *b && (*a == '\0' || same(a + 1, b + 1));
}

} // namespace

static_assert(same(LCD_BANNER, wiring::CAPTION), "another caption");
