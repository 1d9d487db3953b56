// PCF8574 I2C port expander as eight extra pins.
#ifndef VOLTMETER_PCF8574_H
#define VOLTMETER_PCF8574_H

#ifdef __cplusplus
extern "C" {
#endif

// Gives the expander at 7-bit address i2cAddress the pin numbers
// pinBase .. pinBase + 7 (port bit Pn is pin pinBase + n). Non-zero on
// success, 0 when the expander cannot be reached.
int pcf8574Setup(const int pinBase, const int i2cAddress);

#ifdef __cplusplus
}
#endif

#endif
