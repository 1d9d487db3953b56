// The simulated voltmeter board: a Raspberry Pi's GPIO header with an
// ADC0832 on wiringPi pins 3 (CS), 5 (CLK) and 4 (DI and DO joined), and a
// PCF8574 at I2C address 0x27 carrying an LCD1602 (P0 RS, P1 R/W, P2 E,
// P3 backlight, P4..P7 D4..D7).
#ifndef BOARD_BOARD_H
#define BOARD_BOARD_H

#include <cstddef>
#include <cstdint>

#include "board/chips/adc0832.h"
#include "board/chips/analog_source.h"
#include "board/clock.h"
#include "board/config.h"
#include "board/faults.h"
#include "board/chips/hd44780.h"
#include "board/i2c_bus.h"
#include "board/chips/pcf8574.h"
#include "board/state.h"
#include "board/views/vcd.h"

namespace board {

// Wiring.
constexpr int ADC_CS = 3;
constexpr int ADC_DIO = 4;
constexpr int ADC_CLK = 5;
constexpr int EXPANDER_ADDRESS = 0x27;
constexpr int PORT_RS = 0, PORT_RW = 1, PORT_E = 2, PORT_BACKLIGHT = 3, PORT_D4 = 4;

// Ends the program's run as Ctrl+C would; should SIGINT be ignored, it
// still ends it.
[[noreturn]] void endRunAsCtrlC();

class Board : private PortListener {
public:
    Board(const Config &config, BoardState &state);

    const Config &config() const { return config_; }
    BoardState &state() { return state_; }
    Clock &clock() { return clock_; }
    const Hd44780 &display() const { return lcd_; }
    bool backlight() const { return (expander_.latch() >> PORT_BACKLIGHT) & 1; }

    // The host's side of the GPIO header.
    bool gpioAvailable() const { return !config_.noGpio; }
    void pinMode(int pin, int mode);
    void digitalWrite(int pin, int value);
    int digitalRead(int pin);

    // The host's I2C bus.
    int i2cWrite(int address, const uint8_t *data, size_t count);
    int i2cRead(int address, uint8_t *data, size_t count);

    // Contention on the data line so far, the current stretch included.
    uint64_t contentionNs();

    // Whether the reads that --cycles asks for are done, counting from a run
    // that began with `startReads` reads on the board.
    bool runComplete(uint64_t startReads) const
    {
        return config_.cycles != 0 && state_.stats.reads - startReads >= config_.cycles;
    }

    FaultInjector &faults() { return faults_; }
    void flushTrace() { trace_.flush(); }
    // Conversions since this board object was built (this run).
    uint64_t runConversions() const { return state_.stats.conversions - runStartConversions_; }
    // The display module powers on: latch all ones, controller reset.
    void powerOnDisplay(uint64_t t);
    // The controller loses its nibble phase and one DDRAM cell changes.
    void glitchDisplay();

    // Called when the converter accepts a command: early in each read, for
    // benchmarks that split the traffic by cycle.
    using ConversionObserver = void (*)(void *context);
    void onConversion(ConversionObserver observer, void *context)
    {
        conversionObserver_ = observer;
        conversionContext_ = context;
    }

private:
    void portChanged(uint8_t latch, uint64_t t) override;
    uint8_t pulledLow(uint64_t t) override;
    bool pinLevel(int pin) const;
    void wire(uint64_t t);
    void updateDataLine(uint64_t t);
    void traceWires(uint64_t t);
    template <typename Transfer>
    int traced(int address, Transfer transfer);
    void charge();
    void syncDisplayLines();

    Config config_;
    BoardState &state_;
    Clock clock_;
    AnalogSource ch1_{AnalogSource::Kind::Fixed, 0.0};
    Adc0832 adc_;
    Pcf8574 expander_;
    Hd44780 lcd_;
    I2cBus bus_;
    uint64_t runStartConversions_ = 0;
    FaultInjector faults_;
    VcdTrace trace_;
    bool bothDriving_ = false;
    bool levelsDiffer_ = false;
    uint64_t drivingSince_ = 0;
    ConversionObserver conversionObserver_ = nullptr;
    void *conversionContext_ = nullptr;
};

} // namespace board

#endif
