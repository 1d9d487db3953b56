// HD44780 model: the character display controller of an LCD1602.
//
// It latches on the FALLING edge of E, with RS and R/W as they stood when E
// rose. With R/W high the cycle is a read: the controller drives its data
// lines (busy flag and address counter, or DDRAM) and executes nothing. It
// powers on in 8-bit mode, one line, display off; in 8-bit mode on a 4-bit
// backpack D0..D3 float high on the controller's pull-ups. In 4-bit mode
// each byte is two nibbles, high first, and the model tracks which one is
// due. A byte that arrives while the controller is busy is lost and counted.
#ifndef BOARD_HD44780_H
#define BOARD_HD44780_H

#include <cstdint>

#include "board/signals.h"
#include "board/stats.h"

namespace board {

struct Hd44780State {
    uint8_t ddram[80];
    uint8_t cgram[64];
    uint8_t counter;     // address counter
    uint8_t inCgram;     // the counter addresses CGRAM
    uint8_t eightBit, twoLines, displayOn, cursorOn, blinkOn, increment, shiftOnEntry;
    uint8_t shift;       // display shift, 0..39
    uint8_t lowNibbleDue, highNibble;
    uint8_t rs, rw, e, data;  // input lines; data is D7..D4 as bits 3..0
    uint8_t cycleRs, cycleRw; // RS and R/W when E last rose
    uint8_t functionSets;     // since power-on, for the initialisation timing
    uint64_t busyUntilNs, eRiseNs, eFallNs, controlChangeNs, dataChangeNs;
    uint8_t dataBefore;       // data before its last change
};

struct Hd44780Timing {
    unsigned oscillatorKhz = 270;
    uint64_t enableHigh = 230, enableCycle = 500, controlSetup = 40, dataSetup = 80;
    // Power-on: internal reset keeps the controller busy.
    uint64_t powerOnBusy = 15 * 1000 * 1000;
};

class Hd44780 : private SignalListener {
public:
    Hd44780(Hd44780State &state, Stats &stats, Hd44780Timing timing = {});

    // Hooks the controller onto the lines it hangs on, as on the module:
    // RS, R/W, E and D4..D7. It hears every change and latches at E's
    // falling edge; the lines of one port write must change with E last.
    void connect(Signal &rs, Signal &rw, Signal &e, Signal *const d[4]);

    // The power-on state: 8-bit, one line, display off, increment, no shift.
    static void powerOn(Hd44780State &state, uint64_t t, const Hd44780Timing &timing = {});

    // New levels on the input lines; data is D7..D4 as bits 3..0.
    void setLines(bool rs, bool rw, bool e, uint8_t data, uint64_t t);
    // The lines as they stand when the controller is connected or powered
    // on: no edge, no timing; with E high it is inside the cycle they give.
    static void takeLines(Hd44780State &state, bool rs, bool rw, bool e, uint8_t data);
    // While the module's power comes back, its lines take their power-on
    // levels with the controller (takeLines): no edge is heard meanwhile.
    void hearLines(bool hear) { deaf_ = !hear; }
    // The lines of one port write change at one instant, E last: held, the
    // controller takes them as one change when they are released, as the
    // changes one by one would leave it.
    void holdLines()
    {
        held_ = true;
        heldChange_ = false;
    }
    void releaseLines(uint64_t t)
    {
        held_ = false;
        if (heldChange_) {
            takeChange(t);
        }
    }
    // D7..D4 that the controller pulls low during a read cycle (bits 3..0).
    uint8_t pulledLow() const;

    // The character code shown at a visible cell (col from the left edge).
    // The display off shows blanks.
    uint8_t shown(int row, int col) const;
    bool busy(uint64_t t) const { return t < state_.busyUntilNs; }

    // What a trace shows of the controller's insides: busy from the byte it
    // latched to the end of its execution time, a pulse for each byte lost
    // because it came while busy, and the nibble phase in 4-bit mode (high
    // while the low nibble is due): a lost nibble shows as a phase that
    // stays out of step with E.
    Signal busyLevel{"hd44780", "busy_flag"};
    Signal lostByte{"hd44780", "lost", true};
    Signal lowNibbleDue{"hd44780", "low_nibble_due"};

private:
    bool deaf_ = false;
    bool held_ = false;
    bool heldChange_ = false;
    void takeChange(uint64_t t);
    void enableFalls(uint64_t t);
    void latch(uint64_t t);
    void show(uint64_t t);
    void transfer(bool rs, uint8_t byte, uint64_t t);
    void instruction(uint8_t byte, uint64_t t);
    void data(uint8_t byte);
    void step(int delta);
    uint64_t scaled(uint64_t ns) const;
    uint8_t readByte() const;

    void changed(const Signal &signal, uint64_t t) override;

    Hd44780State &state_;
    Stats &stats_;
    Hd44780Timing timing_;
    Signal *rs_ = nullptr, *rw_ = nullptr, *e_ = nullptr;
    uint64_t busyShownUntil_ = 0;
    Signal *d_[4] = {};
};

} // namespace board

#endif
