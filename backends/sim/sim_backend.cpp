// The simulated board as the platform layer's back end: pins and bus
// transactions go to the board's models, time is the board's clock.
#include <cerrno>
#include <csignal>
#include <optional>
#include <unistd.h>

#include <wiringPi.h>

#include "backends/sim/knob.h"
#include "backends/sim/own_board.h"
#include "backends/sim/sim.h"
#include "board/board.h"
#include "board/views/render.h"
#include "platform/backend.h"
#include "platform/realtime.h"

namespace board {

namespace {

// In virtual time the terminal picture is redrawn at most this often.
constexpr uint64_t DRAW_INTERVAL_NS = 50 * 1000 * 1000;
// The bus as the platform's messages name it.
constexpr const char *BUS_NAME = "the simulated board's I2C bus";

// The board in use: the pin calls reach it without going through the Sim.
Board *active = nullptr;

struct Sim {
    uint64_t runStart = 0; // reads on the board when this run began
    TerminalView view{STDOUT_FILENO};
    bool draw = false;
    uint64_t lastDrawHostNs = 0;
    DelayHook hook = nullptr;
    void *hookContext = nullptr;
    bool knobbed = false; // standard input is a terminal: the arrow keys turn the input
    Knob knob;

    void use(Board *b)
    {
        active = b;
        runStart = b->state().stats.reads;
        view = TerminalView(STDOUT_FILENO);
        draw = b->config().draw && isatty(STDOUT_FILENO);
        knobbed = b->config().draw && isatty(STDIN_FILENO);
        lastDrawHostNs = 0;
    }

    void drawDisplay(bool force)
    {
        if (!draw) {
            return;
        }
        uint64_t host = platform::realtime::nowNs();
        if (!force && active->clock().kind() == ClockKind::Virtual &&
            host - lastDrawHostNs < DRAW_INTERVAL_NS) {
            return;
        }
        lastDrawHostNs = host;
        view.update(active->state());
    }
};

std::optional<Sim> instance;

Sim &sim()
{
    if (!instance) {
        instance.emplace();
    }
    return *instance;
}

// The first call of a run builds the board the environment describes.
[[gnu::noinline]] Board &attach()
{
    sim().use(&boardFromEnvironment());
    return *active;
}

Board &current()
{
    return active != nullptr ? *active : attach();
}

platform::Cause busResult(int result, int address)
{
    if (result == 0) {
        return platform::OK;
    }
    platform::Cause cause;
    cause.fault = platform::Fault::I2cNoAnswer;
    cause.number = address;
    cause.where = BUS_NAME;
    return cause;
}

} // namespace

void useBoard(Board *board)
{
    sim().use(board);
}

void onProgramDelay(DelayHook hook, void *context)
{
    sim().hook = hook;
    sim().hookContext = context;
}

} // namespace board

namespace board {

__attribute__((weak)) void atProgramDelay()
{
}

} // namespace board

namespace platform::backend {

using board::current;

Cause setup()
{
    if (current().gpioAvailable()) {
        return OK;
    }
    Cause cause;
    cause.fault = Fault::BoardHasNoGpio;
    return cause;
}

bool hasPin(int pin)
{
    return pin >= 0 && pin < board::GPIO_PINS;
}

Cause pinMode(int pin, int mode)
{
    current().pinMode(pin, mode);
    return OK;
}

Cause digitalWrite(int pin, int value)
{
    current().digitalWrite(pin, value);
    return OK;
}

Cause digitalRead(int pin, int *level)
{
    *level = current().digitalRead(pin);
    return OK;
}

// The board's pins belong to the one program on it.
Cause claim(int)
{
    return OK;
}

Cause pullUpDnControl(int pin, int pud)
{
    static_assert(PUD_OFF == board::BIAS_NONE && PUD_DOWN == board::BIAS_PULL_DOWN &&
                      PUD_UP == board::BIAS_PULL_UP,
                  "the board numbers a pin's bias as pullUpDnControl does");
    current().pullUpDn(pin, pud);
    return OK;
}

std::string gpioName()
{
    return "the simulated board's GPIO header";
}

std::string i2cName()
{
    return board::BUS_NAME;
}

Cause i2cOpen()
{
    current();
    return OK;
}

Cause i2cWrite(int address, const uint8_t *data, size_t count)
{
    return board::busResult(current().i2cWrite(address, data, count), address);
}

Cause i2cRead(int address, uint8_t *data, size_t count)
{
    return board::busResult(current().i2cRead(address, data, count), address);
}

uint64_t nowNs()
{
    return current().clock().now();
}

void waitNs(uint64_t ns)
{
    current().clock().sleep(ns);
}

// The program's pause between cycles: where the board ends a run after the
// reads asked for, and draws the display.
void delayMs(unsigned ms)
{
    board::Board &b = current();
    board::Sim &s = board::sim();
    if (s.hook != nullptr) {
        s.hook(s.hookContext);
    }
    board::atProgramDelay();
    if (s.knobbed) {
        s.knob.turn(b);
    }
    bool last = b.runComplete(s.runStart);
    s.drawDisplay(last);
    b.flushTrace();
    if (last) {
        board::endRunAsCtrlC();
    }
    b.clock().sleep(static_cast<uint64_t>(ms) * 1000000u);
}

void delayUs(unsigned us)
{
    board::Board &b = current();
    uint64_t ns = static_cast<uint64_t>(us) * 1000u;
    if (b.clock().kind() == board::ClockKind::Virtual) {
        ns += b.config().gpioCallNs; // the call itself, as for the pin calls
    }
    b.clock().spend(ns);
}

void reset()
{
    board::instance.reset();
    board::active = nullptr;
}

} // namespace platform::backend
