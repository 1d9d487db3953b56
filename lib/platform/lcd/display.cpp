#include "platform/lcd/display.h"

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/pcf8574_node.h"

namespace platform {

namespace {

constexpr uint64_t CONTROLLER_LOOK_NS = 1000ull * 1000 * 1000;

std::variant<ExpanderTransport, PinTransport> makeLink(const LcdPins &pins, Pcf8574Node *node)
{
    if (node == nullptr) {
        return std::variant<ExpanderTransport, PinTransport>(std::in_place_type<PinTransport>,
                                                             pins.rs, pins.e, pins.d);
    }
    int bits[4];
    for (int i = 0; i < 4; i++) {
        bits[i] = pins.d[i] - node->base();
    }
    return std::variant<ExpanderTransport, PinTransport>(std::in_place_type<ExpanderTransport>,
                                                         *node, pins.rs - node->base(),
                                                         pins.e - node->base(), bits);
}

uint8_t enableBit(const LcdPins &pins, Pcf8574Node *node)
{
    return node != nullptr ? static_cast<uint8_t>(1u << (pins.e - node->base())) : 0;
}

} // namespace

Display::Display(int rows, int cols, const LcdPins &pins, Pcf8574Node *node)
    : link_(makeLink(pins, node)), terminal_(rows, cols), controller_(transport(), rows, cols),
      health_(std::get_if<ExpanderTransport>(&link_), enableBit(pins, node))
{
}

// A backpack whose display controller does not answer (not plugged in, its
// header pins not soldered) is said once; the program runs on, and a
// controller that answers later is set up as after a power cycle. Looked
// for again once a second while it is missing.
void Display::lookForController(uint64_t now)
{
    ExpanderTransport *expander = std::get_if<ExpanderTransport>(&link_);
    if (expander == nullptr || expander->controllerAnswers()) {
        controllerMissing_ = false;
        return;
    }
    if (!controllerMissing_) {
        Cause cause;
        cause.fault = Fault::NoDisplayController;
        cause.number = expander->address();
        sayOnce(cause);
    }
    controllerMissing_ = true;
    nextControllerLookNs_ = now + CONTROLLER_LOOK_NS;
}

LcdTransport &Display::transport()
{
    return std::visit([](auto &t) -> LcdTransport & { return t; }, link_);
}

bool Display::start()
{
    health_.failedSinceLastLook();
    controller_.initialise();
    terminal_.clear();
    if (health_.failedSinceLastLook()) {
        return false;
    }
    health_.start(backend::nowNs());
    lookForController(backend::nowNs());
    return true;
}

void Display::drawAll()
{
    behind_ = false;
    for (int row = 0; row < terminal_.rows(); row++) {
        for (int col = 0; col < terminal_.cols(); col++) {
            controller_.writeCell(col, row, terminal_.cell(col, row));
        }
    }
}

// A module that stopped answering (it lost power, or its cable) is probed
// with one byte per write call; once it answers, it is set up again from its
// power-on state and shown everything the program wrote, the rows it never
// writes again included.
void Display::recover()
{
    transport().begin();
    if (health_.failedSinceLastLook()) {
        // Not answering yet. A module that merely missed transfers (a burst
        // of unacknowledged ones) still holds its state, so it is not marked
        // for a whole set-up: the next failure or probe brings it here again.
        // Until then the copy alone takes the program's writes: a module
        // whose power returns in the middle of them must not get them while
        // its controller is still in its power-on reset; the set-up or the
        // redraw that follows shows them.
        offline_ = true;
        behind_ = true;
        return;
    }
    controller_.initialise();
    drawAll();
    controller_.finish();
    health_.start(backend::nowNs());
    if (health_.failedSinceLastLook()) {
        health_.stillLost();
    }
}

// Whether the controller is still in step, read back through the expander:
// busy flag clear, address counter where the copy has it. Only a counter
// whose two nibbles differ can tell: a controller out of nibble phase gives
// them swapped, one back in its 8-bit power-on state the same nibble twice
// (its busy flag set during the internal reset), a backpack without a
// controller 0xFF. The port's return from the read goes with the transfer
// that follows.
Display::Step Display::checkController()
{
    ExpanderTransport *expander = std::get_if<ExpanderTransport>(&link_);
    int counter = controller_.counter();
    if (expander == nullptr || !expander->canReadBack() || controllerMissing_ || counter < 0 ||
        counter >> 4 == (counter & 0x0F)) {
        return Step::CannotTell;
    }
    controller_.settle();
    uint8_t status = 0;
    if (expander->readStatusIntoTransfer(&status).failed()) {
        return Step::Unanswered;
    }
    if (status == counter) {
        return Step::InStep;
    }
    bool busy = (status & 0x80) != 0;
    return busy || status >> 4 == (status & 0x0F) ? Step::JustPowered : Step::OutOfStep;
}

// The periodic redraw: every cell again from the copy. A controller that
// reads back in step is drawn on as it is; one out of step (a lost nibble
// phase, a bad joint) is brought back into step first, which also repairs
// what it may have taken for an instruction; one that reads as just powered
// (a power loss since the last probe; a bus on which nothing drives the
// data lines reads so too) the same, after the wait a controller needs
// after power-on. None of them is cleared: a read that was wrong costs the
// display nothing. One that does not answer is set up again once it does.
// Where the controller cannot be read back, the port is probed and the
// controller brought back into step blindly.
void Display::redraw()
{
    Step step = checkController();
    if (step == Step::CannotTell && health_.lookFindsTrouble(backend::nowNs())) {
        step = Step::Unanswered;
    }
    switch (step) {
    case Step::Unanswered:
        // A read that failed was this look's: the set-up asks the bus afresh.
        health_.failedSinceLastLook();
        recover();
        return;
    case Step::JustPowered:
        controller_.resynchroniseAfterPowerOn();
        break;
    case Step::OutOfStep:
    case Step::CannotTell:
        controller_.resynchronise();
        break;
    case Step::InStep:
        break;
    }
    drawAll();
}

// Before each write call: recover a lost module, or redraw when due.
void Display::upkeep()
{
    if (controllerMissing_ && backend::nowNs() >= nextControllerLookNs_) {
        lookForController(backend::nowNs());
        if (!controllerMissing_) {
            recover();
            return;
        }
    }
    switch (health_.beforeWrite(backend::nowNs())) {
    case LinkHealth::Upkeep::Nothing:
        // Writes that only the copy took while the module did not answer
        // are drawn once it answers again.
        if (behind_) {
            redraw();
        }
        break;
    case LinkHealth::Upkeep::Recover:
        recover();
        break;
    case LinkHealth::Upkeep::Redraw:
        redraw();
        break;
    }
}

// Before anything of a write is sent (an address move included): a module
// that lost power and came back meanwhile is set up again first, since that
// moves the controller's address counter.
void Display::checkAfterQuiet()
{
    if (health_.resetAfterQuiet(backend::nowNs(), controller_.lastByteNs())) {
        recover();
    }
}

// A cell that holds ch already is skipped, unless the address counter
// points at it and the next one changes: rewriting one cell costs one byte
// to the controller (four expander bytes), moving the counter past it a
// byte too (four) and RS low and high again (two). For the same reason a
// changed cell one past the counter has the cell between written again
// from the copy (a write that left its last cell as it was, then one that
// goes on from the cell after it) rather than the counter moved.
void Display::putOne(uint8_t ch, int next)
{
    if (terminal_.differs(ch)) {
        checkAfterQuiet();
    }
    int col = 0, row = 0;
    bool changed = terminal_.put(ch, &col, &row);
    if (offline_) {
        return;
    }
    bool bridge = !changed && next >= 0 && controller_.counterAt(col, row) &&
                  col + 1 < terminal_.cols() && terminal_.cell(col + 1, row) != next;
    if (changed && col > 0 && !controller_.counterAt(col, row) &&
        controller_.counterAt(col - 1, row)) {
        controller_.writeCell(col - 1, row, terminal_.cell(col - 1, row));
    }
    if (changed || bridge) {
        controller_.writeCell(col, row, ch);
    }
}

void Display::home()
{
    checkAfterQuiet();
    controller_.home();
    terminal_.home();
}

void Display::clear()
{
    checkAfterQuiet();
    controller_.clear();
    terminal_.clear();
}

void Display::puts(const char *text)
{
    offline_ = false;
    upkeep();
    for (const char *p = text; *p != '\0'; p++) {
        putOne(static_cast<uint8_t>(*p), p[1] != '\0' ? static_cast<uint8_t>(p[1]) : -1);
    }
    controller_.finish();
}

void Display::putchar(uint8_t ch)
{
    offline_ = false;
    upkeep();
    putOne(ch, -1);
    controller_.finish();
}

} // namespace platform
