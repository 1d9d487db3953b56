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

// The converter's held sample sags when the clock stays high longer than
// about 60 us (a thread pre-empted in the middle of a pulse): the bits still
// to be decided come out low in both copies alike. A pulse held high longer
// than this fails the read.
#define ADC_MAX_CLOCK_HIGH_US 50

// Makes chip select (driven high: deselected) and clock outputs. Call once
// after wiringPiSetup.
void ADC0832_Init(void);

// One conversion of channel 0. Returns true and stores the code in *code when
// the two copies the converter sends agree; returns false and stores 0 when
// they disagree, or when a clock pulse stayed high too long for the result
// to be trusted.
bool ADC0832_Read(uint8_t *code);

// One conversion of channel 0: the code, or 0 when the two copies disagree.
uint8_t get_ADC_Result(void);

#endif
