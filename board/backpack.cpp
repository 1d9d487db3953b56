#include "board/backpack.h"

namespace board {

namespace {

// The cell a glitch changes: row 1, column 7, in the middle of the caption.
constexpr int GLITCH_ROW = 1, GLITCH_COL = 7;
constexpr int DDRAM_LINE_CELLS = 40;

} // namespace

Backpack::Backpack(Pcf8574State &expander, Hd44780State &controller, Stats &stats,
                   Pcf8574::Variant variant, const Hd44780Timing &timing,
                   const BackpackBuild &build)
    : expanderState_(expander), controllerState_(controller), timing_(timing), build_(build),
      expander_(expander, variant, this),
      controller_(controller, stats, timing)
{
    syncControllerLines();
    if (build_.controllerFitted) {
        Signal *data[4] = {&lines_[PORT_D4], &lines_[PORT_D4 + 1], &lines_[PORT_D4 + 2],
                           &lines_[PORT_D4 + 3]};
        if (badJointBit() != 0) {
            floating_.set(!build_.jointToGround, 0);
            data[build_.openJoint - PORT_D4] = &floating_;
        }
        controller_.connect(lines_[PORT_RS], lines_[PORT_RW], lines_[PORT_E], data);
    }
}

// The port's lines at t, E last: a write that lets E fall has its data and
// RS standing at that edge, as the one byte on the PCF8574's pins gives them.
void Backpack::setLines(uint8_t latch, uint64_t t)
{
    controller_.holdLines();
    for (int bit = 0; bit < 8; bit++) {
        if (bit != PORT_E) {
            lines_[bit].set(((latch >> bit) & 1) != 0, t);
        }
    }
    lines_[PORT_E].set(((latch >> PORT_E) & 1) != 0, t);
    controller_.releaseLines(t);
}

// The controller's lines follow the latch; at power-on, with every line
// high, the controller sits in a read cycle.
void Backpack::syncControllerLines()
{
    uint8_t latch = expander_.latch();
    uint8_t bit = badJointBit();
    latch = static_cast<uint8_t>(build_.jointToGround ? latch & ~bit : latch | bit);
    Hd44780::takeLines(controllerState_, (latch >> PORT_RS) & 1, (latch >> PORT_RW) & 1,
                       (latch >> PORT_E) & 1, static_cast<uint8_t>(latch >> PORT_D4));
}

void Backpack::show(uint64_t t)
{
    portChanged(expander_.latch(), t);
}

void Backpack::powerOn(uint64_t t)
{
    expanderState_ = Pcf8574State{};
    Hd44780::powerOn(controllerState_, t, timing_);
    syncControllerLines();
    controller_.hearLines(false);
    setLines(expander_.latch(), t);
    controller_.hearLines(true);
}

void Backpack::glitch()
{
    controllerState_.lowNibbleDue = !controllerState_.lowNibbleDue;
    uint8_t &cell = controllerState_.ddram[GLITCH_ROW * DDRAM_LINE_CELLS + GLITCH_COL];
    cell = cell == '#' ? '*' : '#';
}

void Backpack::portChanged(uint8_t latch, uint64_t t)
{
    setLines(latch, t);
}

uint8_t Backpack::pulledLow(uint64_t t)
{
    (void)t;
    // Without a controller nothing pulls the data lines: they read high.
    uint8_t pulled = build_.controllerFitted
                         ? static_cast<uint8_t>(controller_.pulledLow() << PORT_D4)
                         : 0;
    // What the controller drives on an open joint stays on its side; a
    // joint bridged to ground pulls the expander's pin low.
    uint8_t bit = badJointBit();
    return static_cast<uint8_t>(build_.jointToGround ? pulled | bit : pulled & ~bit);
}

} // namespace board
