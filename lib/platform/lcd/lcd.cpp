// The character display calls. The driver keeps a copy of what each visible
// cell holds and of the controller's address counter, and sends only the
// cells that change; it moves the controller's address only when the next
// cell to send is not the one the counter already points at.
#include <lcd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/backend.h"
#include "platform/lcd/hd44780.h"
#include "platform/layer.h"
#include "platform/lcd/lcd_bus.h"
#include "platform/pcf8574_node.h"

// Build-time setting of the transport (see I2cStyle): one transaction per
// display byte unless the build says otherwise.
#ifndef LCD_I2C_STYLE
#define LCD_I2C_STYLE 2
#endif

namespace platform {

namespace {

using namespace hd44780;

constexpr int MAX_DISPLAYS = 8;
constexpr int MAX_ROWS = 4;
constexpr int MAX_COLS = 20;

// A cell that is never repaired by the program's own writes (noise, a loose
// wire, a glitch) is repaired by rewriting the whole display this often, after
// bringing the controller's nibble phase back into step. The check comes with
// the program's next write, so with writes every 100 ms every cell comes
// round within 1.99 s.
constexpr uint64_t REDRAW_ALL_NS = 1890ull * 1000 * 1000;
// A module that lost power while nothing was sent to it is noticed by a
// read of the port (its latch comes back all ones, E high): this often while
// nothing is sent, and before the first byte after a quiet spell this long.
constexpr uint64_t PROBE_NS = 850ull * 1000 * 1000;
constexpr uint64_t QUIET_NS = 20ull * 1000 * 1000;

struct Display {
    LcdBus *bus;
    int rows;
    int cols;
    uint8_t cells[MAX_ROWS][MAX_COLS]; // what the controller holds
    int cx, cy;                        // write position of the calls
    int counter;                       // the controller's DDRAM address counter; -1 unknown
    uint64_t readyAtNs;                // the controller has executed the last byte
    uint64_t nextRedrawNs;
    uint64_t nextProbeNs;
    uint64_t lastSentNs;
    bool lost;       // transfers failed: the module may have lost power
    bool recovering; // setting it up again: no probing meanwhile
};

union BusStorage {
    BusStorage() {}
    ~BusStorage() {}
    ExpanderLcdBus expander;
    PinLcdBus pins;
};

Display displays[MAX_DISPLAYS];
BusStorage buses[MAX_DISPLAYS];
bool used[MAX_DISPLAYS];

Display *find(int fd)
{
    if (fd < 0 || fd >= MAX_DISPLAYS || !used[fd]) {
        return nullptr;
    }
    return &displays[fd];
}

// Before each transfer: wait for the controller, less what the transport
// spends before its first strobe anyway.
void waitReady(Display &lcd)
{
    uint64_t lead = lcd.bus->strobeLeadNs();
    if (lcd.readyAtNs > lead) {
        waitUntilNs(lcd.readyAtNs - lead);
    }
}

void recover(Display &lcd);

// Before the first byte after a quiet spell: a module that lost power and
// came back meanwhile is set up again first. Called before anything of the
// write is sent (an address move included), since setting up moves the
// controller's address counter.
void checkAfterQuiet(Display &lcd)
{
    uint64_t now = backend().nowNs();
    if (now - lcd.lastSentNs > QUIET_NS && !lcd.recovering) {
        lcd.lastSentNs = now;
        if (lcd.bus->moduleWasReset()) {
            recover(lcd);
        }
    }
}

void send(Display &lcd, bool rs, uint8_t byte, uint64_t executeNs)
{
    lcd.lastSentNs = backend().nowNs();
    waitReady(lcd);
    lcd.bus->writeByte(rs, byte);
    if (executeNs > lcd.bus->strobeLeadNs()) {
        // A long instruction (clear, home): what is queued goes out now, so
        // that the wait counts from when the controller really got it.
        lcd.bus->flush();
    }
    lcd.readyAtNs = backend().nowNs() + executeNs;
}

void instruction(Display &lcd, uint8_t byte, uint64_t executeNs = EXECUTE_NS)
{
    send(lcd, false, byte, executeNs);
}

void moveCounter(Display &lcd, int address)
{
    if (lcd.counter != address) {
        instruction(lcd, static_cast<uint8_t>(SET_DDRAM_ADDRESS | address));
        lcd.counter = address;
    }
}

void writeCell(Display &lcd, int col, int row, uint8_t ch)
{
    checkAfterQuiet(lcd);
    int address = rowAddress(row, lcd.cols) + col;
    moveCounter(lcd, address);
    send(lcd, true, ch, EXECUTE_NS);
    lcd.cells[row][col] = ch;
    // The counter runs on past the visible columns within the 40-cell line.
    lcd.counter = (address & 0x3F) + 1 < 40 ? address + 1 : -1;
}

void clearCopy(Display &lcd)
{
    memset(lcd.cells, ' ', sizeof lcd.cells);
    lcd.counter = 0;
    lcd.cx = 0;
    lcd.cy = 0;
}

void redrawAll(Display &lcd)
{
    for (int row = 0; row < lcd.rows; row++) {
        for (int col = 0; col < lcd.cols; col++) {
            writeCell(lcd, col, row, lcd.cells[row][col]);
        }
    }
}

void nibble(Display &lcd, uint8_t value, uint64_t executeNs, bool sendNow = true)
{
    waitReady(lcd);
    lcd.bus->writeNibble(value, sendNow);
    lcd.readyAtNs = backend().nowNs() + executeNs;
}

uint8_t functionSet(const Display &lcd)
{
    return static_cast<uint8_t>(FUNCTION_SET | (lcd.rows > 1 ? FUNCTION_2LINE : 0));
}

// Back into step without clearing the display: 0x3, 0x3, 0x3, 0x2 as in the
// initialisation, then the function set, display on, entry mode and home.
// This repairs a lost nibble phase (the first nibble then completes a stray
// instruction, 0x_3: at worst return home, 1.52 ms) and also a module that
// lost power while nothing was sent to it (8-bit again, display off; its
// first function set may take 4.1 ms): the wait after the first nibble
// covers both.
void resynchronise(Display &lcd)
{
    nibble(lcd, NIBBLE_8BIT, INIT_FIRST_NS);
    // The rest in one transfer, whose bytes come 90 us apart: that covers
    // every 37 us, and the 100 us that the second function set after a
    // power-on needs (two bytes).
    nibble(lcd, NIBBLE_8BIT, EXECUTE_NS, false);
    nibble(lcd, NIBBLE_8BIT, EXECUTE_NS, false);
    nibble(lcd, NIBBLE_4BIT, EXECUTE_NS, false);
    // Bytes sent while the controller was out of step may have been any
    // instruction: display off, entry mode, a display shift. Those are set
    // again too, home last (it resets the shift; 1.52 ms).
    lcd.bus->writeByte(false, functionSet(lcd), false);
    lcd.bus->writeByte(false, DISPLAY_CONTROL | DISPLAY_ON, false);
    lcd.bus->writeByte(false, ENTRY_MODE | ENTRY_INCREMENT, false);
    instruction(lcd, RETURN_HOME, CLEAR_HOME_NS);
    lcd.counter = 0;
}

void putChar(Display &lcd, uint8_t ch)
{
    if (lcd.cells[lcd.cy][lcd.cx] != ch) {
        writeCell(lcd, lcd.cx, lcd.cy, ch);
    }
    // Past the last column the position moves to the start of the next row,
    // and from the last row back to the first.
    if (++lcd.cx == lcd.cols) {
        lcd.cx = 0;
        if (++lcd.cy == lcd.rows) {
            lcd.cy = 0;
        }
    }
}

bool pinsUsable(const int *pins, int count)
{
    for (int i = 0; i < count; i++) {
        if (!pinExists(pins[i])) {
            return false;
        }
    }
    return true;
}

LcdBus *makeBus(int slot, int rs, int strb, const int d[4])
{
    Pcf8574Node *node = findPcf8574(rs);
    bool sameExpander = node != nullptr && findPcf8574(strb) == node;
    for (int i = 0; i < 4; i++) {
        sameExpander = sameExpander && findPcf8574(d[i]) == node;
    }
    if (sameExpander) {
        int bits[4];
        for (int i = 0; i < 4; i++) {
            bits[i] = d[i] - node->base();
        }
        return new (&buses[slot].expander)
            ExpanderLcdBus(*node, rs - node->base(), strb - node->base(), bits,
                           static_cast<I2cStyle>(LCD_I2C_STYLE));
    }
    return new (&buses[slot].pins) PinLcdBus(rs, strb, d);
}

void releaseBus(Display &lcd)
{
    lcd.bus->~LcdBus();
    lcd.bus = nullptr;
}

// Initialisation by instruction, which brings the controller into step from
// any state: just powered (8-bit), or in the middle of a 4-bit byte. It
// clears the display.
void initialiseController(Display &lcd)
{
    LcdBus &bus = *lcd.bus;
    bus.begin();
    backend().waitNs(POWER_ON_NS);
    bus.writeNibble(NIBBLE_8BIT);
    backend().waitNs(INIT_FIRST_NS);
    bus.writeNibble(NIBBLE_8BIT);
    backend().waitNs(INIT_SECOND_NS);
    bus.writeNibble(NIBBLE_8BIT);
    backend().waitNs(EXECUTE_NS);
    bus.writeNibble(NIBBLE_4BIT);
    lcd.readyAtNs = backend().nowNs() + EXECUTE_NS;

    instruction(lcd, functionSet(lcd));
    instruction(lcd, DISPLAY_CONTROL);
    instruction(lcd, CLEAR_DISPLAY, CLEAR_HOME_NS);
    instruction(lcd, ENTRY_MODE | ENTRY_INCREMENT);
    instruction(lcd, DISPLAY_CONTROL | DISPLAY_ON);
    bus.flush();
    lcd.counter = 0;
}

// A module that stopped answering (it lost power, or its cable) is probed
// with one byte per write call; once it answers, it is set up again from its
// power-on state and shown everything the program wrote, the rows it never
// writes again included.
void recover(Display &lcd)
{
    lcd.bus->begin();
    if (lcd.bus->takeFailure()) {
        return;
    }
    lcd.recovering = true;
    initialiseController(lcd);
    redrawAll(lcd);
    lcd.bus->flush();
    lcd.recovering = false;
    lcd.lost = lcd.bus->takeFailure();
    lcd.nextRedrawNs = backend().nowNs() + REDRAW_ALL_NS;
}

// Before each write call: recover a lost module, or redraw when due.
void upkeep(Display &lcd)
{
    if (lcd.bus->takeFailure()) {
        lcd.lost = true;
    }
    if (lcd.lost) {
        recover(lcd);
        return;
    }
    uint64_t now = backend().nowNs();
    bool redraw = now >= lcd.nextRedrawNs;
    if (redraw || now >= lcd.nextProbeNs) {
        // The redraw probes first too; the sends that follow need not.
        lcd.nextProbeNs = now + PROBE_NS;
        lcd.lastSentNs = now;
        if (lcd.bus->moduleWasReset() || lcd.bus->takeFailure()) {
            recover(lcd);
            return;
        }
    }
    if (redraw) {
        resynchronise(lcd);
        redrawAll(lcd);
        lcd.nextRedrawNs = now + REDRAW_ALL_NS;
    }
}

} // namespace

void resetDisplays()
{
    for (int i = 0; i < MAX_DISPLAYS; i++) {
        if (used[i]) {
            releaseBus(displays[i]);
            used[i] = false;
        }
    }
}

} // namespace platform

using platform::Display;

extern "C" {

int lcdInit(const int rows, const int cols, const int bits, const int rs, const int strb,
            const int d0, const int d1, const int d2, const int d3, const int d4, const int d5,
            const int d6, const int d7)
{
    using namespace platform;
    (void)d4, (void)d5, (void)d6, (void)d7;
    const int data[4] = {d0, d1, d2, d3};
    const int control[2] = {rs, strb};
    if (rows < 1 || rows > MAX_ROWS || cols < 1 || cols > MAX_COLS || bits != 4 ||
        !pinsUsable(control, 2) || !pinsUsable(data, 4)) {
        return -1;
    }
    int slot = 0;
    while (slot < MAX_DISPLAYS && used[slot]) {
        slot++;
    }
    if (slot == MAX_DISPLAYS) {
        return -1;
    }
    Display &lcd = displays[slot];
    lcd = Display{};
    lcd.rows = rows;
    lcd.cols = cols;
    lcd.bus = makeBus(slot, rs, strb, data);
    lcd.bus->takeFailure();
    initialiseController(lcd);
    clearCopy(lcd);
    if (lcd.bus->takeFailure()) {
        releaseBus(lcd);
        return -1;
    }
    lcd.nextRedrawNs = backend().nowNs() + REDRAW_ALL_NS;
    lcd.nextProbeNs = backend().nowNs() + PROBE_NS;
    used[slot] = true;
    return slot;
}

void lcdHome(const int fd)
{
    if (Display *lcd = platform::find(fd)) {
        platform::checkAfterQuiet(*lcd);
        platform::instruction(*lcd, platform::hd44780::RETURN_HOME, platform::hd44780::CLEAR_HOME_NS);
        lcd->bus->flush();
        lcd->counter = 0;
        lcd->cx = 0;
        lcd->cy = 0;
    }
}

void lcdClear(const int fd)
{
    if (Display *lcd = platform::find(fd)) {
        platform::checkAfterQuiet(*lcd);
        platform::instruction(*lcd, platform::hd44780::CLEAR_DISPLAY, platform::hd44780::CLEAR_HOME_NS);
        lcd->bus->flush();
        platform::clearCopy(*lcd);
    }
}

void lcdPosition(const int fd, int x, int y)
{
    Display *lcd = platform::find(fd);
    if (lcd == nullptr || x < 0 || x >= lcd->cols || y < 0 || y >= lcd->rows) {
        return;
    }
    lcd->cx = x;
    lcd->cy = y;
}

void lcdPutchar(const int fd, unsigned char data)
{
    if (Display *lcd = platform::find(fd)) {
        platform::upkeep(*lcd);
        platform::putChar(*lcd, data);
        lcd->bus->flush();
    }
}

void lcdPuts(const int fd, const char *string)
{
    Display *lcd = platform::find(fd);
    if (lcd == nullptr || string == nullptr) {
        return;
    }
    platform::upkeep(*lcd);
    for (const char *p = string; *p != '\0'; p++) {
        platform::putChar(*lcd, static_cast<uint8_t>(*p));
    }
    lcd->bus->flush();
}

void lcdPrintf(const int fd, const char *message, ...)
{
    char text[1024];
    va_list args;
    va_start(args, message);
    vsnprintf(text, sizeof text, message, args);
    va_end(args);
    lcdPuts(fd, text);
}

} // extern "C"
