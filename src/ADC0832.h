// ADC0832 8-bit serial converter on three GPIO pins, channel 0 single-ended.
#ifndef ADC0832_H
#define ADC0832_H

#include <stdint.h>

// Chip select (active low), shared data line (converter DI and DO) and clock,
// as wiringPi pin numbers.
#define ADC_CS_PIN 3
#define ADC_DIO_PIN 4
#define ADC_CLK_PIN 5

// Microseconds of every wait in the exchange: each clock half period holds
// one, so the clock stays below 250 kHz.
#define ADC_HALF_CLOCK_US 2

// Makes chip select (driven high: deselected) and clock outputs. Call once
// after wiringPiSetup.
void ADC0832_Init(void);

// One conversion of channel 0. Returns true and stores the code in *code when
// the two copies the converter sends agree; returns false and stores 0 when
// they disagree.
bool ADC0832_Read(uint8_t *code);

// One conversion of channel 0: the code, or 0 when the two copies disagree.
uint8_t get_ADC_Result(void);

#endif
