// The simulated voltmeter board: a Raspberry Pi's GPIO header with an
// ADC0832 on wiringPi pins 3 (CS), 5 (CLK) and 4 (DI and DO joined), and the
// display module (a PCF8574 at I2C address 0x27 carrying an LCD1602) on the
// header's I2C bus. The board is the wiring: it turns the host's pin calls
// into levels on named signals, which the models and the trace hear.
#ifndef BOARD_BOARD_H
#define BOARD_BOARD_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "board/backpack.h"
#include "board/chips/adc0832.h"
#include "board/chips/analog_source.h"
#include "board/clock.h"
#include "board/config.h"
#include "board/faults.h"
#include "board/i2c_bus.h"
#include "board/signals.h"
#include "board/state.h"
#include "board/views/vcd.h"

namespace board {


// Ends the program's run as Ctrl+C would; should SIGINT be ignored, it
// still ends it.
[[noreturn]] void endRunAsCtrlC();

class Board : private SignalListener {
public:
    Board(const Config &config, BoardState &state);
    // Why the board could not be built as configured (its trace could not
    // be opened), or empty: a board that failed is not to be run.
    const std::string &failure() const { return failure_; }

    const Config &config() const { return config_; }
    BoardState &state() { return state_; }
    Clock &clock() { return clock_; }
    // The display module's parts: the backpack (the module), its expander
    // (the PCF8574) and its controller (the HD44780).
    const Hd44780 &controller() const { return backpack_.controller(); }
    bool backlight() const { return backpack_.backlight(); }
    // The backpack, for faults a test makes by hand.
    Backpack &backpack() { return backpack_; }
    // Each wire of the board's picture (views/wiring_svg.h) at its level now,
    // as "CS=1 DIO=z CLK=0 SDA=1 SCL=1 P0=0 ... P7=1": 1 high, 0 low, z
    // driven by nothing (a data line that floats).
    std::string wireLevels() const;

    // The host's side of the GPIO header.
    bool gpioAvailable() const { return !config_.noGpio; }
    void pinMode(int pin, int mode);
    void digitalWrite(int pin, int value);
    int digitalRead(int pin);
    // A pin's pull resistor: BIAS_NONE, BIAS_PULL_DOWN or BIAS_PULL_UP.
    void pullUpDn(int pin, int bias);

    // The host's I2C bus.
    int i2cWrite(int address, const uint8_t *data, size_t count);
    int i2cRead(int address, uint8_t *data, size_t count);

    // Contention on the data line so far, the current stretch included.
    uint64_t contentionNs();

    // The input turned by volts from where it stands now, as a knob would:
    // a sweep stops at its present value. It stays within 0 V to 5 V.
    void turnInput(double volts);

    // Whether the reads that --cycles asks for are done, counting from a run
    // that began with `startReads` reads on the board.
    bool runComplete(uint64_t startReads) const
    {
        return config_.cycles != 0 && state_.stats.reads - startReads >= config_.cycles;
    }

    FaultInjector &faults() { return faults_; }
    void flushTrace() { trace_.flush(); }
    // The trace of the whole board (the bus, the backpack's port, the
    // controller's busy time too) or of the converter's wires alone, from
    // the next restartTrace(); a trace opened at the start is of the whole
    // board unless the configuration says the converter alone.
    void traceWholeBoard(bool whole);
    bool tracingWholeBoard() const { return tracingWholeBoard_; }
    // Starts the trace anew from now: the file then holds what comes next
    // (the browser page draws each cycle's read from it).
    bool restartTrace(std::string *error)
    {
        return trace_.open(config_.tracePath, clock_.now(), config_.expanderAddress, error);
    }
    // Conversions since this board object was built (this run).
    // Conversions begun in this run (the board's state counts them all).
    uint64_t runConversions() const { return runConversions_; }

    // Called when the converter accepts a command: early in each read, for
    // benchmarks that split the traffic by cycle.
    using ConversionObserver = void (*)(void *context);
    void onConversion(ConversionObserver observer, void *context)
    {
        conversionObserver_ = observer;
        conversionContext_ = context;
    }
    // Each transaction on the bus as the host made it, with what the bus
    // answered (0, or a negative errno): for a view of the traffic.
    using TransferObserver = void (*)(void *context, bool read, int address, const uint8_t *data,
                                      size_t count, int result);
    void onTransfer(TransferObserver observer, void *context)
    {
        transferObserver_ = observer;
        transferContext_ = context;
    }

private:
    void changed(const Signal &signal, uint64_t t) override;
    bool pinLevel(int pin) const;
    void wire(uint64_t t);
    void wire(int pin, uint64_t t);
    void updateDataLine(uint64_t t);
    bool undrivenDataLine();
    void charge(uint64_t callStartNs);
    void endIfKilled();

    Config config_;
    BoardState &state_;
    Clock clock_;
    AnalogSource ch1_{AnalogSource::Kind::Fixed, 0.0};
    // The converter's wires, in the order a trace shows them.
    Signal cs_{"adc0832", "CS"};
    Signal clk_{"adc0832", "CLK"};
    Signal hostDrive_{"adc0832", "DIO_host"};
    Signal converterDrive_{"adc0832", "DIO_adc"};
    Signal dataLine_{"adc0832", "DIO"};
    Signal sample_{"adc0832", "sample", true};
    Signal answer_{"adc0832", "answer"};
    // Pulsed by the converter as a conversion begins.
    Signal conversion_{"adc0832", "conversion", true};
    uint64_t runConversions_ = 0;
    Adc0832 adc_;
    Backpack backpack_;
    bool tracingWholeBoard_ = false;
    I2cBus bus_;
    FaultInjector faults_;
    VcdTrace trace_;
    std::string failure_;
    bool bothDriving_ = false;
    bool levelsDiffer_ = false;
    uint64_t drivingSince_ = 0;
    uint64_t floatNoise_ = 0x9E3779B97F4A7C15ull;
    ConversionObserver conversionObserver_ = nullptr;
    TransferObserver transferObserver_ = nullptr;
    void *transferContext_ = nullptr;
    void *conversionContext_ = nullptr;
};

} // namespace board

#endif
