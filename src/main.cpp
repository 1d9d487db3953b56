// Voltmeter: reads channel 0 of the ADC0832 and shows the voltage on a 16x2
// display behind a PCF8574 I2C expander, until Ctrl+C.
#include <stdio.h>
#include <stdlib.h>

#include <lcd.h>
#include <pcf8574.h>
#include <wiringPi.h>

#include "ADC0832.h"

#define EXPANDER_PIN_BASE 64
// Fixed at build time: -DVOLTMETER_EXPANDER_ADDRESS=0x3F for a PCF8574A.
#ifndef VOLTMETER_EXPANDER_ADDRESS
#define VOLTMETER_EXPANDER_ADDRESS 0x27
#endif
#define EXPANDER_I2C_ADDRESS VOLTMETER_EXPANDER_ADDRESS

// Expander port bits as the display backpack wires them.
#define LCD_RS_PIN (EXPANDER_PIN_BASE + 0)
#define LCD_RW_PIN (EXPANDER_PIN_BASE + 1)
#define LCD_E_PIN (EXPANDER_PIN_BASE + 2)
#define LCD_BACKLIGHT_PIN (EXPANDER_PIN_BASE + 3)
#define LCD_D4_PIN (EXPANDER_PIN_BASE + 4)
#define LCD_D5_PIN (EXPANDER_PIN_BASE + 5)
#define LCD_D6_PIN (EXPANDER_PIN_BASE + 6)
#define LCD_D7_PIN (EXPANDER_PIN_BASE + 7)

#define LCD_ROWS 2
#define LCD_COLS 16
#define LCD_DATA_BITS 4

// Exactly LCD_COLS characters: one blank, 14 visible, one blank.
#define LCD_BANNER " ADC0832 DVM 5V "

#define VOLTS_PER_CODE (5.0 / 255)
#define SAMPLE_PERIOD_MS 100

// Shown in place of the value when the converter's two copies disagreed:
// the same six columns as a reading.
#define FAILED_READ_TEXT "-.-- V"

// A read that fails (its copies disagree, or a clock pulse stayed high too
// long) is made again at once. The comparison of the copies misses some
// errors (B0 is sent once; the same bit flipped in both copies), and each
// read made again would give them another chance: after a failed read a value
// is shown only when the next two reads agree with each other. A read takes
// well under a millisecond of the cycle, even at a Pi Zero's speed.

static int lcdHandle;

int main(void)
{
    if (wiringPiSetup() < 0) {
        printf("wiringPi setup failed!\n");
        return -1;
    }

    // When nothing answers at the address, the library says why, and lcdInit
    // then fails.
    pcf8574Setup(EXPANDER_PIN_BASE, EXPANDER_I2C_ADDRESS);

    // The expander powers up with every line high, R/W included, and the
    // display executes nothing while R/W is high: set it to write first.
    pinMode(LCD_RW_PIN, OUTPUT);
    digitalWrite(LCD_RW_PIN, LOW);

    lcdHandle = lcdInit(LCD_ROWS, LCD_COLS, LCD_DATA_BITS, LCD_RS_PIN, LCD_E_PIN, LCD_D4_PIN,
                        LCD_D5_PIN, LCD_D6_PIN, LCD_D7_PIN, 0, 0, 0, 0);
    if (lcdHandle < 0) {
        fputs("lcdInit failed\n", stderr);
        exit(1);
    }

    for (int pin = EXPANDER_PIN_BASE; pin < EXPANDER_PIN_BASE + 8; pin++) {
        pinMode(pin, OUTPUT);
    }
    digitalWrite(LCD_BACKLIGHT_PIN, HIGH);
    digitalWrite(LCD_RW_PIN, LOW);

    printf("Raspberry Pi - Read voltage from ADC0832 and display on LCD1602\n");
    printf("...Working.........\n");
    printf("Press [Ctrl+C] to end\n");
    fflush(stdout);

    lcdHome(lcdHandle);
    lcdClear(lcdHandle);
    lcdPosition(lcdHandle, 0, 1);
    lcdPuts(lcdHandle, LCD_BANNER);
    lcdPosition(lcdHandle, 0, 0);

    ADC0832_Init();

    for (;;) {
        uint8_t code = 0;
        bool agreed = ADC0832_Read(&code);
        if (!agreed) {
            uint8_t again = 0;
            agreed = ADC0832_Read(&code) && ADC0832_Read(&again) && again == code;
        }
        float voltage = (float)(code * VOLTS_PER_CODE);

        lcdPosition(lcdHandle, 0, 0);
        lcdPrintf(lcdHandle, "Voltage: ");
        lcdPosition(lcdHandle, 9, 0);
        if (agreed) {
            lcdPrintf(lcdHandle, "%2.2f V", (double)voltage);
        } else {
            lcdPuts(lcdHandle, FAILED_READ_TEXT);
        }
        delay(SAMPLE_PERIOD_MS);
    }
}
