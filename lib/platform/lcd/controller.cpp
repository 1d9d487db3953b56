#include "platform/lcd/controller.h"

#include "platform/backend.h"
#include "platform/lcd/hd44780.h"

namespace platform {

using namespace hd44780;

Controller::Controller(LcdTransport &transport, int rows, int cols)
    : transport_(transport), rows_(rows), cols_(cols)
{
}

// Before each transfer: wait for the controller, less what the transport
// spends before its first strobe anyway.
void Controller::waitReady()
{
    uint64_t lead = transport_.strobeLeadNs();
    if (readyAtNs_ > lead) {
        waitUntilNs(readyAtNs_ - lead);
    }
}

// One byte: in the transfer under way where the transport's pace covers
// the time the controller takes to execute it (through the expander a
// nibble's falling E edges come 180 us apart, and no byte but clear and
// home takes longer than 52.6 us), else ending the transfer with it.
void Controller::send(bool rs, uint8_t byte, uint64_t executeNs)
{
    lastByteNs_ = backend::nowNs();
    if (!pending_) {
        waitReady();
    }
    if (rs) {
        transport_.data(byte);
    } else {
        transport_.command(byte);
    }
    pending_ = true;
    pendingExecuteNs_ = executeNs;
    if (executeNs > transport_.strobeSpacingNs()) {
        finish();
    }
}

void Controller::finish()
{
    if (!pending_) {
        return;
    }
    transport_.flush();
    readyAtNs_ = backend::nowNs() + pendingExecuteNs_;
    pending_ = false;
}

void Controller::settle()
{
    finish();
    waitUntilNs(readyAtNs_);
}

int Controller::rowAddress(int row) const
{
    return hd44780::rowAddress(row, cols_);
}

uint8_t Controller::functionSet() const
{
    return static_cast<uint8_t>(FUNCTION_SET | (rows_ > 1 ? FUNCTION_2LINE : 0));
}

void Controller::initialise()
{
    pending_ = false;
    transport_.begin();
    backend::waitNs(POWER_ON_NS);
    transport_.nibble(NIBBLE_8BIT);
    transport_.flush();
    backend::waitNs(INIT_FIRST_NS);
    // The rest up to the clear as one transfer where the transport's pace
    // covers the 100 us (142 us) after the second nibble and every 37 us.
    transport_.nibble(NIBBLE_8BIT);
    paced(INIT_SECOND_NS);
    transport_.nibble(NIBBLE_8BIT);
    paced(EXECUTE_NS);
    transport_.nibble(NIBBLE_4BIT);
    paced(EXECUTE_NS);

    send(false, functionSet(), EXECUTE_NS);
    send(false, DISPLAY_CONTROL, EXECUTE_NS);
    send(false, CLEAR_DISPLAY, CLEAR_HOME_NS);
    send(false, ENTRY_MODE | ENTRY_INCREMENT, EXECUTE_NS);
    send(false, DISPLAY_CONTROL | DISPLAY_ON, EXECUTE_NS);
    finish();
    counter_ = 0;
}

// What follows a queued nibble or byte must come executeNs after it: in the
// same transfer where the transport's own pace covers that (through the
// expander, 180 us a nibble), else after a wait in a transfer of its own (on
// direct pins, where each verb goes out at once).
void Controller::paced(uint64_t executeNs)
{
    pending_ = true;
    pendingExecuteNs_ = executeNs;
    if (executeNs > transport_.strobeSpacingNs()) {
        finish();
        waitReady();
    }
}

// 0x3, 0x3, 0x3, 0x2 as in the initialisation, then the function set,
// display on, entry mode and home. This repairs a lost nibble phase (the
// first nibble then completes a stray instruction, 0x_3: at worst return
// home, 2.16 ms on the slowest oscillator) and also a module that lost power
// while nothing was sent to it (8-bit again, display off; its first function
// set may take 4.1 ms, 5.83 ms on the slowest oscillator): the wait after the
// first nibble covers both.
void Controller::resynchronise()
{
    finish();
    waitReady();
    transport_.nibble(NIBBLE_8BIT);
    transport_.flush();
    readyAtNs_ = backend::nowNs() + INIT_FIRST_NS;
    // The rest as one transfer where the transport's pace covers every
    // 37 us (52.6 us on the slowest oscillator) and the 100 us (142 us) that
    // the second function set after a power-on needs.
    waitReady();
    transport_.nibble(NIBBLE_8BIT);
    paced(INIT_SECOND_NS);
    transport_.nibble(NIBBLE_8BIT);
    paced(EXECUTE_NS);
    transport_.nibble(NIBBLE_4BIT);
    paced(EXECUTE_NS);
    // Bytes sent while the controller was out of step may have been any
    // instruction: display off, entry mode, a display shift. Those are set
    // again too, home last (it resets the shift; 1.52 ms).
    transport_.command(functionSet());
    paced(EXECUTE_NS);
    transport_.command(DISPLAY_CONTROL | DISPLAY_ON);
    paced(EXECUTE_NS);
    transport_.command(ENTRY_MODE | ENTRY_INCREMENT);
    paced(EXECUTE_NS);
    send(false, RETURN_HOME, CLEAR_HOME_NS);
    counter_ = 0;
}

void Controller::resynchroniseAfterPowerOn()
{
    finish();
    backend::waitNs(POWER_ON_NS);
    resynchronise();
}

void Controller::clear()
{
    send(false, CLEAR_DISPLAY, CLEAR_HOME_NS);
    counter_ = 0;
}

void Controller::home()
{
    send(false, RETURN_HOME, CLEAR_HOME_NS);
    counter_ = 0;
}

void Controller::moveCounter(int address)
{
    if (counter_ != address) {
        send(false, static_cast<uint8_t>(SET_DDRAM_ADDRESS | address), EXECUTE_NS);
        counter_ = address;
    }
}

void Controller::writeCell(int col, int row, uint8_t ch)
{
    int address = rowAddress(row) + col;
    moveCounter(address);
    send(true, ch, EXECUTE_NS);
    // The counter runs on past the visible columns within the 40-cell line.
    counter_ = (address & 0x3F) + 1 < DDRAM_LINE_CELLS ? address + 1 : -1;
}

} // namespace platform
