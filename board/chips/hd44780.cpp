/*
 * Interprets line changes as bus cycles and keeps display memory, address counter and busy
 * deadline in the caller's Hd44780State. Changes reach setLines(), directly or from the connected
 * signals; each fall of E runs latch(), which joins nibbles into bytes, and transfer(), which
 * drops a byte that comes while busy or hands it to instruction() or data(). pulledLow() and
 * shown() only read the state. Hd44780State has no initial values of its own, so it must be
 * filled, as powerOn() does, before use.
 */
#include "board/chips/hd44780.h"

#include <cstring>
#include <initializer_list>

namespace board {

namespace {

// Execution times at the nominal 270 kHz oscillator.
constexpr uint64_t EXECUTE_NS = 37 * 1000;
constexpr uint64_t CLEAR_HOME_NS = 1520 * 1000;
// Initialisation by instruction: the first function set after power-on may
// take 4.1 ms, the second 100 us.
constexpr uint64_t FIRST_FUNCTION_SET_NS = 4100 * 1000;
constexpr uint64_t SECOND_FUNCTION_SET_NS = 100 * 1000;

// The pull-ups on D3..D0, which a 4-bit backpack leaves unconnected.
constexpr uint8_t FLOATING_LOW_BITS = 0x0F;

} // namespace

Hd44780::Hd44780(Hd44780State &state, Stats &stats, Hd44780Timing timing)
    : state_(state), stats_(stats), timing_(timing)
{
}

void Hd44780::powerOn(Hd44780State &state, uint64_t t, const Hd44780Timing &timing)
{
    // Also zeroes functionSets, so the next two function sets get the long initialisation times
    // again.
    memset(&state, 0, sizeof state);
    // DDRAM content after power-on is undefined; blank cells are what a
    // module shows in practice once it is switched on.
    memset(state.ddram, ' ', sizeof state.ddram);
    state.eightBit = 1;
    state.increment = 1;
    // Bytes that arrive before this deadline are lost, like those sent during an instruction.
    state.busyUntilNs = t + timing.powerOnBusy;
    state.eRiseNs = state.eFallNs = state.controlChangeNs = state.dataChangeNs = t;
}

uint64_t Hd44780::scaled(uint64_t ns) const
{
    // Multiplies before dividing to keep precision: 37000 ns at 190 kHz becomes 52578 ns. The
    // oscillator frequency must not be 0.
    return ns * 270 / timing_.oscillatorKhz;
}

void Hd44780::connect(Signal &rs, Signal &rw, Signal &e, Signal *const d[4])
{
    rs_ = &rs;
    rw_ = &rw;
    e_ = &e;
    for (int i = 0; i < 4; i++) {
        d_[i] = d[i];
    }
    for (Signal *s : {rs_, rw_, e_, d_[0], d_[1], d_[2], d_[3]}) {
        s->listen(this);
    }
}

void Hd44780::changed(const Signal &, uint64_t t)
{
    if (held_) {
        // Only the fact of a change is kept; on release takeChange() reads the final levels from
        // the signals.
        heldChange_ = true;
        return;
    }
    takeChange(t);
}

void Hd44780::takeChange(uint64_t t)
{
    if (deaf_) {
        return;
    }
    // Until the module's lines are first shown, the controller keeps the
    // levels it was given (takeLines).
    for (const Signal *s : {rs_, rw_, e_, d_[0], d_[1], d_[2], d_[3]}) {
        // One unknown line is enough to ignore the whole change.
        if (s->level() == 'x') {
            return;
        }
    }
    uint8_t data = 0;
    for (int i = 0; i < 4; i++) {
        data = static_cast<uint8_t>(data | (d_[i]->high() ? 1u << i : 0u));
    }
    setLines(rs_->high(), rw_->high(), e_->high(), data, t);
}

void Hd44780::takeLines(Hd44780State &state, bool rs, bool rw, bool e, uint8_t data)
{
    state.rs = rs;
    state.rw = rw;
    state.data = data & 0x0F;
    // setLines() will not see this rise, yet the coming fall latches by cycleRs and cycleRw, so
    // they are taken here.
    if (!state.e && e) {
        state.cycleRs = state.rs;
        state.cycleRw = state.rw;
    }
    state.e = e;
}

void Hd44780::setLines(bool rs, bool rw, bool e, uint8_t data, uint64_t t)
{
    data &= 0x0F;
    // Control and data are stored before E is looked at, so an edge in the same call works with
    // the new levels. RS changing together with E's rise thus has 0 ns of setup and counts as a
    // violation.
    if (rs != (state_.rs != 0) || rw != (state_.rw != 0)) {
        state_.controlChangeNs = t;
        state_.rs = rs;
        state_.rw = rw;
    }
    if (data != state_.data) {
        // The lines of one port write change one after another at one
        // instant: what stood before is what stood before the first.
        if (state_.dataChangeNs != t) {
            state_.dataBefore = state_.data;
        }
        state_.data = data;
        state_.dataChangeNs = t;
    }
    if (e == (state_.e != 0)) {
        return;
    }
    state_.e = e;
    if (e) {
        if (t - state_.controlChangeNs < timing_.controlSetup ||
            t - state_.eRiseNs < timing_.enableCycle) {
            stats_.lcdTimingViolations++;
        }
        state_.eRiseNs = t;
        // RS and R/W are frozen for the cycle; changes while E is high do not alter what its fall
        // does.
        state_.cycleRs = state_.rs;
        state_.cycleRw = state_.rw;
    } else {
        enableFalls(t);
    }
}

void Hd44780::enableFalls(uint64_t t)
{
    latch(t);
    show(t);
}

// The nibble at E's fall, as the cycle's RS and R/W give it.
void Hd44780::latch(uint64_t t)
{
    state_.eFallNs = t;
    uint8_t nibble = state_.data;
    if (t - state_.eRiseNs < timing_.enableHigh) {
        stats_.lcdTimingViolations++;
    }
    // Setup matters only for writes; in a read the controller itself drives the data lines.
    if (!state_.cycleRw && t - state_.dataChangeNs < timing_.dataSetup) {
        // The new levels have not settled: the old ones are latched.
        stats_.lcdTimingViolations++;
        nibble = state_.dataBefore;
    }
    bool rs = state_.cycleRs != 0;
    if (state_.cycleRw) {
        // A read: nothing executes, but in 4-bit mode it takes a nibble turn,
        // and a completed data read moves the address counter.
        if (!state_.eightBit && !state_.lowNibbleDue) {
            state_.lowNibbleDue = 1;
            return;
        }
        state_.lowNibbleDue = 0;
        // Reading the busy flag and address leaves the counter where it is.
        if (rs) {
            step(state_.increment ? 1 : -1);
        }
        return;
    }
    if (state_.eightBit) {
        // Nibble 0x2 becomes 0x2F, a function set that selects 4-bit mode; from then on bytes come
        // in two nibbles.
        transfer(rs, static_cast<uint8_t>(nibble << 4 | FLOATING_LOW_BITS), t);
    } else if (!state_.lowNibbleDue) {
        state_.highNibble = nibble;
        state_.lowNibbleDue = 1;
    } else {
        state_.lowNibbleDue = 0;
        transfer(rs, static_cast<uint8_t>(state_.highNibble << 4 | nibble), t);
    }
}

// The busy level from the byte just latched, and the nibble phase.
void Hd44780::show(uint64_t t)
{
    // This runs at every fall of E, also after a high nibble or a lost byte, so a busy period
    // already announced is not announced again.
    if (state_.busyUntilNs > t && state_.busyUntilNs != busyShownUntil_) {
        busyShownUntil_ = state_.busyUntilNs;
        busyLevel.setUntil('1', t, state_.busyUntilNs, '0');
    }
    lowNibbleDue.set(state_.lowNibbleDue != 0, t);
}

void Hd44780::transfer(bool rs, uint8_t byte, uint64_t t)
{
    // Checked once the byte is complete: a lost byte has still used up both its nibbles, and the
    // nibble phase stays in step.
    if (busy(t)) {
        stats_.busyViolations++;
        lostByte.pulse(t);
        return;
    }
    if (rs) {
        data(byte);
        state_.busyUntilNs = t + scaled(EXECUTE_NS);
    } else {
        instruction(byte, t);
    }
}

void Hd44780::instruction(uint8_t byte, uint64_t t)
{
    uint64_t execute = EXECUTE_NS;
    // The highest set bit selects the instruction, so the order of these tests matters. 0xC0 sets
    // the counter to 0x40, the start of the second line.
    if (byte & 0x80) {
        state_.counter = byte & 0x7F;
        state_.inCgram = 0;
    } else if (byte & 0x40) {
        state_.counter = byte & 0x3F;
        state_.inCgram = 1;
    } else if (byte & 0x20) {
        bool eightBit = (byte & 0x10) != 0;
        state_.eightBit = eightBit;
        state_.twoLines = (byte & 0x08) != 0;
        state_.lowNibbleDue = 0;
        execute = state_.functionSets == 0   ? FIRST_FUNCTION_SET_NS
                  : state_.functionSets == 1 ? SECOND_FUNCTION_SET_NS
                                             : EXECUTE_NS;
        // Stops at 2, after which each function set takes the normal time.
        if (state_.functionSets < 2) {
            state_.functionSets++;
        }
    } else if (byte & 0x10) {
        int delta = (byte & 0x04) ? 1 : -1;
        if (byte & 0x08) {
            // Shifting right lowers the offset: from 0 it goes to 39, so the left edge shows cell
            // 39. Adding 40 keeps the remainder from going negative.
            state_.shift = static_cast<uint8_t>((state_.shift + 40 - delta) % 40);
        } else {
            step(delta);
        }
    } else if (byte & 0x08) {
        state_.displayOn = (byte & 0x04) != 0;
        state_.cursorOn = (byte & 0x02) != 0;
        state_.blinkOn = (byte & 0x01) != 0;
    } else if (byte & 0x04) {
        state_.increment = (byte & 0x02) != 0;
        state_.shiftOnEntry = (byte & 0x01) != 0;
    } else if (byte & 0x02) {
        state_.counter = 0;
        state_.inCgram = 0;
        state_.shift = 0;
        execute = CLEAR_HOME_NS;
    } else if (byte & 0x01) {
        memset(state_.ddram, ' ', sizeof state_.ddram);
        state_.counter = 0;
        state_.inCgram = 0;
        state_.shift = 0;
        // Clear restores increment mode but leaves shiftOnEntry alone; home, above, changes
        // neither and keeps the text.
        state_.increment = 1;
        execute = CLEAR_HOME_NS;
    }
    // Byte 0x00 matches no branch but still occupies the controller for the normal time.
    state_.busyUntilNs = t + scaled(execute);
}

// Moves the address counter one cell; in two-line mode it runs 0x27 -> 0x40
// and 0x67 -> 0x00.
void Hd44780::step(int delta)
{
    if (state_.inCgram) {
        // The mask wraps both ways: 0x3F + 1 gives 0, and 0 - 1 gives 0x3F.
        state_.counter = static_cast<uint8_t>((state_.counter + delta) & 0x3F);
        return;
    }
    int c = state_.counter;
    if (state_.twoLines) {
        int line = c & 0x40;
        int col = (c & 0x3F) + delta;
        // Forward from 0x27, col becomes 40 and the counter goes to 0x40. Backward from 0x40, col
        // is -1 and it goes to 0x27; from 0x00 it goes to 0x67.
        if (col == 40) {
            c = line ? 0x00 : 0x40;
        } else if (col < 0) {
            c = (line ? 0x00 : 0x40) + 39;
        } else {
            c = line + col;
        }
    } else {
        c = (c + delta + 80) % 80;
    }
    state_.counter = static_cast<uint8_t>(c);
}

void Hd44780::data(uint8_t byte)
{
    if (state_.inCgram) {
        state_.cgram[state_.counter & 0x3F] = byte;
    } else if (state_.twoLines) {
        int col = state_.counter & 0x3F;
        // Columns 40 to 63 have no memory behind them: the byte is dropped, though the counter
        // still moves. Address 0x45 lands in cell 45.
        if (col < 40) {
            state_.ddram[(state_.counter & 0x40 ? 40 : 0) + col] = byte;
        }
    } else if (state_.counter < 80) {
        state_.ddram[state_.counter] = byte;
    }
    step(state_.increment ? 1 : -1);
    // Opposite in sign to the shift instruction: with increment the offset grows, so the text
    // moves left as characters are written.
    if (state_.shiftOnEntry && !state_.inCgram) {
        int delta = state_.increment ? 1 : -1;
        state_.shift = static_cast<uint8_t>((state_.shift + 40 + delta) % 40);
    }
}

uint8_t Hd44780::readByte() const
{
    // The busy flag is judged at E's rise, so it stays the same throughout the cycle.
    if (!state_.cycleRs) {
        return static_cast<uint8_t>((state_.busyUntilNs > state_.eRiseNs ? 0x80 : 0) |
                                    (state_.counter & 0x7F));
    }
    if (state_.inCgram) {
        return state_.cgram[state_.counter & 0x3F];
    }
    int col = state_.counter & 0x3F;
    if (state_.twoLines) {
        return col < 40 ? state_.ddram[(state_.counter & 0x40 ? 40 : 0) + col] : 0x20;
    }
    return state_.ddram[state_.counter % 80];
}

uint8_t Hd44780::pulledLow() const
{
    // The controller drives the lines only while E is high in a read cycle.
    if (!state_.e || !state_.cycleRw) {
        return 0;
    }
    uint8_t byte = readByte();
    uint8_t nibble = (!state_.eightBit && state_.lowNibbleDue) ? (byte & 0x0F) : (byte >> 4);
    // Inverted, since the caller wants the zeros: status byte 0x80 has high nibble 8 and gives
    // 0x7, leaving D7 high.
    return static_cast<uint8_t>(~nibble & 0x0F);
}

uint8_t Hd44780::shown(int row, int col) const
{
    if (!state_.displayOn) {
        return ' ';
    }
    if (state_.twoLines) {
        // The shift wraps within the line's 40 cells: column 15 with shift 30 shows cell 5 of that
        // row.
        return state_.ddram[(row ? 40 : 0) + (col + state_.shift) % 40];
    }
    return row == 0 ? state_.ddram[(col + state_.shift) % 80] : ' ';
}

} // namespace board
