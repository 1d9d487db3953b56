// GPIO calls of the wiringPi programming interface, as far as this project
// implements them: pin set-up, levels, and the two delays.
#ifndef VOLTMETER_WIRINGPI_H
#define VOLTMETER_WIRINGPI_H

#define INPUT 0
#define OUTPUT 1

#define LOW 0
#define HIGH 1

// A pin's pull resistor, for pullUpDnControl().
#define PUD_OFF 0
#define PUD_DOWN 1
#define PUD_UP 2

#ifdef __cplusplus
extern "C" {
#endif

// Brings up GPIO access with the wiringPi pin numbering. 0 on success,
// negative when GPIO cannot be used.
int wiringPiSetup(void);

void pinMode(int pin, int mode);
void digitalWrite(int pin, int value);
int digitalRead(int pin);
// Sets an on-board pin's pull resistor: PUD_UP, PUD_DOWN or PUD_OFF. It holds
// while the pin is an input, whatever else changes.
void pullUpDnControl(int pin, int pud);

// Microseconds on a monotonic clock (wrapping at 2^32).
unsigned int micros(void);

// Sleeps at least howLong milliseconds.
void delay(unsigned int howLong);
// Waits at least howLong microseconds; short waits busy-wait.
void delayMicroseconds(unsigned int howLong);

#ifdef __cplusplus
}
#endif

#endif
