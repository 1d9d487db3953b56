// HD44780 character display driver.
#ifndef VOLTMETER_LCD_H
#define VOLTMETER_LCD_H

#ifdef __cplusplus
extern "C" {
#endif

// Sets up a display of rows x cols on the given pins. bits is the width of
// the data interface (4: d0..d3 are the display's D4..D7; d4..d7 unused).
// Returns a handle, 0 or above, or a negative value when the display cannot
// be set up.
int lcdInit(const int rows, const int cols, const int bits, const int rs, const int strb,
            const int d0, const int d1, const int d2, const int d3, const int d4,
            const int d5, const int d6, const int d7);

void lcdHome(const int fd);
void lcdClear(const int fd);
// Moves the write position to column x of row y.
void lcdPosition(const int fd, int x, int y);
void lcdPutchar(const int fd, unsigned char data);
void lcdPuts(const int fd, const char *string);
void lcdPrintf(const int fd, const char *message, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif
