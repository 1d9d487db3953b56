// The HD44780 command set over a transport: initialisation, the
// resynchronisation that does not clear, clear, home and the write of one
// cell. It keeps the controller's address counter and the time at which the
// controller will have executed the last byte, and waits only for what the
// transport has not already covered.
#ifndef PLATFORM_LCD_CONTROLLER_H
#define PLATFORM_LCD_CONTROLLER_H

#include <cstdint>

#include "platform/lcd/transport.h"

namespace platform {

class Controller {
public:
    Controller(LcdTransport &transport, int rows, int cols);

    // Initialisation by instruction, which brings the controller into step
    // from any state: just powered (8-bit), or in the middle of a 4-bit byte.
    // It clears the display.
    void initialise();
    // Back into step without clearing, home last.
    void resynchronise();
    // The same for a controller that may have just powered up, its internal
    // reset perhaps still running: after the power-on wait.
    void resynchroniseAfterPowerOn();
    void clear();
    void home();
    // Moves the address counter when it does not point at the cell already.
    // The bytes wait in the transport's transfer for finish() where its own
    // pace covers the controller's execution time.
    void writeCell(int col, int row, uint8_t ch);
    // Whether the address counter points at the cell.
    bool counterAt(int col, int row) const { return counter_ == rowAddress(row) + col; }
    // The address counter as the copy has it; -1 when unknown.
    int counter() const { return counter_; }
    // Ends the transfer and waits until the controller has executed it all:
    // before it is read back.
    void settle();
    // Ends the transfer: sends what waits in it.
    void finish();

    // When the last byte went out (device time of the back end).
    uint64_t lastByteNs() const { return lastByteNs_; }

private:
    void waitReady();
    void send(bool rs, uint8_t byte, uint64_t executeNs);
    int rowAddress(int row) const;
    void paced(uint64_t executeNs);
    void moveCounter(int address);
    uint8_t functionSet() const;

    LcdTransport &transport_;
    int rows_;
    int cols_;
    int counter_ = -1;       // the controller's DDRAM address counter; -1 unknown
    uint64_t readyAtNs_ = 0; // the controller has executed the last byte
    uint64_t lastByteNs_ = 0;
    bool pending_ = false;        // bytes wait in the transport's transfer
    uint64_t pendingExecuteNs_ = 0; // what the last of them takes to execute
};

} // namespace platform

#endif
