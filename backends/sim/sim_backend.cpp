#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "board/board.h"
#include "backends/sim/own_board.h"
#include "board/config.h"
#include "platform/backend.h"
#include "platform/realtime.h"
#include "board/views/render.h"
#include "backends/sim/sim.h"
#include "board/state.h"

namespace board {

namespace {

// In virtual time the terminal picture is redrawn at most this often.
constexpr uint64_t DRAW_INTERVAL_NS = 50 * 1000 * 1000;

class SimBackend : public platform::Backend {
public:
    Board &board()
    {
        if (board_ == nullptr) {
            use(&boardFromEnvironment());
        }
        return *board_;
    }

    void use(Board *board)
    {
        board_ = board;
        runStart_ = board->state().stats.reads;
        view_ = TerminalView(STDOUT_FILENO);
        draw_ = board->config().draw && isatty(STDOUT_FILENO);
        lastDrawHostNs_ = 0;
    }

    int setup() override { return board().gpioAvailable() ? 0 : -ENODEV; }
    bool hasPin(int pin) const override { return pin >= 0 && pin < GPIO_PINS; }
    void pinMode(int pin, int mode) override { board().pinMode(pin, mode); }
    void digitalWrite(int pin, int value) override { board().digitalWrite(pin, value); }
    int digitalRead(int pin) override { return board().digitalRead(pin); }

    int i2cWrite(int address, const uint8_t *data, size_t count) override
    {
        return board().i2cWrite(address, data, count);
    }
    int i2cRead(int address, uint8_t *data, size_t count) override
    {
        return board().i2cRead(address, data, count);
    }

    uint64_t nowNs() override { return board().clock().now(); }
    void waitNs(uint64_t ns) override { board().clock().sleep(ns); }

    // The program's pause between cycles: where the board ends a run after
    // the reads asked for, and draws the display.
    void delayMs(unsigned ms) override
    {
        Board &b = board();
        if (hook_ != nullptr) {
            hook_(hookContext_);
        }
        bool last = b.config().cycles != 0 &&
                    b.state().stats.reads - runStart_ >= b.config().cycles;
        draw(last);
        b.flushTrace();
        if (last) {
            // As Ctrl+C would; and should the signal be ignored, it still ends
            // the run.
            kill(getpid(), SIGINT);
            signal(SIGINT, SIG_DFL);
            raise(SIGINT);
        }
        b.clock().sleep(static_cast<uint64_t>(ms) * 1000000u);
    }

    void delayUs(unsigned us) override
    {
        Board &b = board();
        uint64_t ns = static_cast<uint64_t>(us) * 1000u;
        if (b.clock().kind() == ClockKind::Virtual) {
            ns += b.config().gpioCallNs; // the call itself, as for the pin calls
        }
        b.clock().spend(ns);
    }

private:
    void draw(bool force)
    {
        if (!draw_) {
            return;
        }
        uint64_t host = platform::realtime::nowNs();
        if (!force && board_->clock().kind() == ClockKind::Virtual &&
            host - lastDrawHostNs_ < DRAW_INTERVAL_NS) {
            return;
        }
        lastDrawHostNs_ = host;
        view_.update(board_->state());
    }

public:
    DelayHook hook_ = nullptr;
    void *hookContext_ = nullptr;

private:
    Board *board_ = nullptr;
    uint64_t runStart_ = 0;
    TerminalView view_{STDOUT_FILENO};
    bool draw_ = false;
    uint64_t lastDrawHostNs_ = 0;
};

SimBackend &sim()
{
    static SimBackend backend;
    return backend;
}

} // namespace

void useBoard(Board *board)
{
    sim().use(board);
}

void onProgramDelay(DelayHook hook, void *context)
{
    sim().hook_ = hook;
    sim().hookContext_ = context;
}

} // namespace board

namespace platform {

Backend &backend()
{
    return board::sim();
}

} // namespace platform
