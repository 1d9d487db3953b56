// Bit-banged serial exchange with the ADC0832.
//
// The host clocks in a three-bit command (start, SGL/DIF, ODD/SIGN) that the
// converter latches on rising clock edges, then lets go of the data line. The
// converter answers on falling edges: B7 .. B0, then B1 .. B7, with B0 shared
// by both copies.
#include "ADC0832.h"

#include <wiringPi.h>

void ADC0832_Init(void)
{
    // Deselected before it becomes an output: a run killed in the middle of
    // a read leaves the converter selected, and without a fresh falling edge
    // of CS the first read would only clock out the rest of the old answer.
    digitalWrite(ADC_CS_PIN, HIGH);
    pinMode(ADC_CS_PIN, OUTPUT);
    pinMode(ADC_CLK_PIN, OUTPUT);
}

// Whether a clock pulse that began at `rose` (micros) stayed high too long.
static bool heldTooLong(unsigned int rose)
{
    return micros() - rose > ADC_MAX_CLOCK_HIGH_US;
}

bool ADC0832_Read(uint8_t *code)
{
    uint8_t msbFirst = 0;
    uint8_t lsbFirst = 0;
    bool sagged = false;
    unsigned int rose;

    pinMode(ADC_DIO_PIN, OUTPUT);
    digitalWrite(ADC_CS_PIN, LOW);
    digitalWrite(ADC_CLK_PIN, LOW);

    // Start bit: the first HIGH the selected converter sees on a rising edge.
    digitalWrite(ADC_DIO_PIN, HIGH);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    rose = micros();
    digitalWrite(ADC_CLK_PIN, HIGH);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    digitalWrite(ADC_CLK_PIN, LOW);
    sagged |= heldTooLong(rose);

    // SGL/DIF = 1: single-ended input.
    digitalWrite(ADC_DIO_PIN, HIGH);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    rose = micros();
    digitalWrite(ADC_CLK_PIN, HIGH);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    digitalWrite(ADC_CLK_PIN, LOW);
    sagged |= heldTooLong(rose);

    // ODD/SIGN = 0: with SGL/DIF = 1 this selects CH0.
    digitalWrite(ADC_DIO_PIN, LOW);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    rose = micros();
    digitalWrite(ADC_CLK_PIN, HIGH);
    digitalWrite(ADC_DIO_PIN, HIGH);
    delayMicroseconds(ADC_HALF_CLOCK_US);
    digitalWrite(ADC_CLK_PIN, LOW);
    sagged |= heldTooLong(rose);
    digitalWrite(ADC_DIO_PIN, HIGH);
    delayMicroseconds(ADC_HALF_CLOCK_US);

    // First copy, MSB first: each falling edge brings the next bit.
    for (int k = 0; k < 8; k++) {
        rose = micros();
        digitalWrite(ADC_CLK_PIN, HIGH);
        delayMicroseconds(ADC_HALF_CLOCK_US);
        digitalWrite(ADC_CLK_PIN, LOW);
        sagged |= heldTooLong(rose);
        delayMicroseconds(ADC_HALF_CLOCK_US);
        pinMode(ADC_DIO_PIN, INPUT);
        msbFirst = (uint8_t)((msbFirst << 1) | digitalRead(ADC_DIO_PIN));
    }

    // Second copy, LSB first: B0 is still on the line, so sample first.
    for (int i = 0; i < 8; i++) {
        lsbFirst = (uint8_t)(lsbFirst | (digitalRead(ADC_DIO_PIN) << i));
        rose = micros();
        digitalWrite(ADC_CLK_PIN, HIGH);
        delayMicroseconds(ADC_HALF_CLOCK_US);
        digitalWrite(ADC_CLK_PIN, LOW);
        sagged |= heldTooLong(rose);
        delayMicroseconds(ADC_HALF_CLOCK_US);
    }

    digitalWrite(ADC_CS_PIN, HIGH);
    pinMode(ADC_DIO_PIN, OUTPUT);

    if (msbFirst == lsbFirst && !sagged) {
        *code = msbFirst;
        return true;
    }
    *code = 0;
    return false;
}

uint8_t get_ADC_Result(void)
{
    uint8_t code;
    ADC0832_Read(&code);
    return code;
}
