#include "board/board.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace board {

namespace {

constexpr int INPUT_MODE = 0;

Hd44780Timing displayTiming(const Config &config)
{
    Hd44780Timing timing;
    timing.oscillatorKhz = config.lcdOscillatorKhz;
    return timing;
}

} // namespace

void endRunAsCtrlC()
{
    kill(getpid(), SIGINT);
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    _exit(128 + SIGINT);
}

Board::Board(const Config &config, BoardState &state)
    : config_(config), state_(state), clock_(config.clock, state.nowNs),
      adc_(state.adc, &config_.input, &ch1_, state.stats),
      expander_(state.expander, config.expanderTi ? Pcf8574::Variant::Ti : Pcf8574::Variant::Nxp,
                this),
      lcd_(state.lcd, state.stats, displayTiming(config)), bus_(clock_, state.stats),
      faults_(*this, config.faults)
{
    if (!config_.noDisplay) {
        bus_.attach(EXPANDER_ADDRESS, &expander_);
    }
    syncDisplayLines();
    std::string error;
    if (!config_.tracePath.empty() && !trace_.open(config_.tracePath, clock_.now(), &error)) {
        fprintf(stderr, "simulated board: %s\n", error.c_str());
    }
    portChanged(expander_.latch(), clock_.now());
    runStartConversions_ = state_.stats.conversions;
    adc_.setFaults(&faults_);
    bus_.setFaults(&faults_);
    wire(clock_.now());
}

// The display's lines follow the latch; at power-on, with every line high,
// the controller sits in a read cycle.
void Board::syncDisplayLines()
{
    Hd44780State &lcd = state_.lcd;
    uint8_t latch = expander_.latch();
    lcd.rs = (latch >> PORT_RS) & 1;
    lcd.rw = (latch >> PORT_RW) & 1;
    lcd.data = static_cast<uint8_t>(latch >> PORT_D4);
    if (!lcd.e && ((latch >> PORT_E) & 1)) {
        lcd.cycleRs = lcd.rs;
        lcd.cycleRw = lcd.rw;
    }
    lcd.e = (latch >> PORT_E) & 1;
}

void Board::powerOnDisplay(uint64_t t)
{
    state_.expander = Pcf8574State{};
    Hd44780::powerOn(state_.lcd, t, displayTiming(config_));
    syncDisplayLines();
}

void Board::glitchDisplay()
{
    Hd44780State &lcd = state_.lcd;
    lcd.lowNibbleDue = !lcd.lowNibbleDue;
    uint8_t &cell = lcd.ddram[40 + 7]; // row 1, column 7
    cell = cell == '#' ? '*' : '#';
}

void Board::charge()
{
    if (clock_.kind() == ClockKind::Virtual) {
        clock_.spend(config_.gpioCallNs);
    }
}

void Board::pinMode(int pin, int mode)
{
    if (pin < 0 || pin >= GPIO_PINS) {
        return;
    }
    state_.gpio.mode[pin] = mode == INPUT_MODE ? 0 : 1;
    wire(clock_.now());
    charge();
}

// An input pin only stores the level for when it becomes an output.
void Board::digitalWrite(int pin, int value)
{
    if (pin < 0 || pin >= GPIO_PINS) {
        return;
    }
    state_.gpio.level[pin] = value ? 1 : 0;
    wire(clock_.now());
    charge();
}

// A pin that is not an output floats, and the default pull-down of GPIO 22
// to 24 holds the converter's input low.
bool Board::pinLevel(int pin) const
{
    return state_.gpio.mode[pin] != 0 && state_.gpio.level[pin] != 0;
}

void Board::wire(uint64_t t)
{
    adc_.setCs(pinLevel(ADC_CS), t);
    uint64_t before = state_.stats.conversions;
    bool clk = state_.adc.clk != 0;
    adc_.setClk(pinLevel(ADC_CLK), t);
    if (state_.stats.conversions != before) {
        faults_.conversionStarted(runConversions(), t);
        if (conversionObserver_ != nullptr) {
            conversionObserver_(conversionContext_);
        }
    }
    if (clk != (state_.adc.clk != 0) && !state_.adc.cs) {
        faults_.clockEdge(state_.adc.clk != 0, state_.adc.clkPulses, state_.adc.falls);
    }
    updateDataLine(t);
    traceWires(t);
}

void Board::traceWires(uint64_t t)
{
    if (!trace_.isOpen()) {
        return;
    }
    auto level = [](bool b) { return b ? '1' : '0'; };
    trace_.bit(VcdTrace::Cs, level(pinLevel(ADC_CS)), t);
    trace_.bit(VcdTrace::Clk, level(pinLevel(ADC_CLK)), t);
    trace_.bit(VcdTrace::HostDrive,
               state_.gpio.mode[ADC_DIO] ? level(state_.gpio.level[ADC_DIO]) : VcdTrace::Z, t);
    trace_.bit(VcdTrace::ConverterDrive,
               adc_.outputDriven() ? level(adc_.outputLevel()) : VcdTrace::Z, t);
    trace_.bit(VcdTrace::DataLine, level(state_.adc.di), t);
}

int Board::digitalRead(int pin)
{
    if (pin < 0 || pin >= GPIO_PINS) {
        return 0;
    }
    int level = 0;
    if (pin == ADC_DIO) {
        uint64_t t = clock_.now();
        if (config_.stuckLow) {
            level = 0;
        } else if (config_.stuckHigh) {
            level = 1;
        } else if (adc_.outputDriven()) {
            level = adc_.sample(t);
        } else if (state_.gpio.mode[pin]) {
            level = state_.gpio.level[pin];
        }
        // Otherwise the line floats and the pin's default pull-down wins.
        trace_.bit(VcdTrace::DataLine, level ? '1' : '0', t);
        trace_.sample(t);
    } else {
        level = pinLevel(pin);
    }
    charge();
    return level;
}

// The shared data line: what the converter's DI sees, and the time during
// which both ends drive it.
void Board::updateDataLine(uint64_t t)
{
    bool host = state_.gpio.mode[ADC_DIO] != 0;
    bool hostLevel = state_.gpio.level[ADC_DIO] != 0;
    bool adc = adc_.outputDriven();
    bool both = host && adc;
    bool differ = both && hostLevel != adc_.outputLevel();
    if (bothDriving_) {
        state_.stats.contentionNs += t - drivingSince_;
        if (levelsDiffer_) {
            state_.stats.conflictNs += t - drivingSince_;
        }
    }
    bothDriving_ = both;
    levelsDiffer_ = differ;
    drivingSince_ = t;

    bool level = host ? hostLevel : (adc ? adc_.outputLevel() : false);
    if (config_.stuckLow) {
        level = false;
    } else if (config_.stuckHigh) {
        level = true;
    }
    adc_.setDi(level, t);
}

uint64_t Board::contentionNs()
{
    updateDataLine(clock_.now());
    return state_.stats.contentionNs;
}

// One transaction on the bus, with its address, busy time and acknowledge
// in the trace.
template <typename Transfer>
int Board::traced(int address, Transfer transfer)
{
    uint64_t t = clock_.now();
    trace_.bit(VcdTrace::I2cNak, '0', t);
    trace_.address(address, t);
    trace_.bit(VcdTrace::I2cBusy, '1', t);
    int result = transfer();
    trace_.bit(VcdTrace::I2cBusy, '0', clock_.now());
    trace_.bit(VcdTrace::I2cNak, result < 0 ? '1' : '0', clock_.now());
    return result;
}

int Board::i2cWrite(int address, const uint8_t *data, size_t count)
{
    return traced(address, [&] { return bus_.write(address, data, count); });
}

int Board::i2cRead(int address, uint8_t *data, size_t count)
{
    return traced(address, [&] { return bus_.read(address, data, count); });
}

void Board::portChanged(uint8_t latch, uint64_t t)
{
    if (trace_.isOpen()) {
        for (int bit = 0; bit < 8; bit++) {
            trace_.bit(static_cast<VcdTrace::Signal>(VcdTrace::Rs + bit), (latch >> bit) & 1 ? '1' : '0',
                       t);
        }
    }
    lcd_.setLines((latch >> PORT_RS) & 1, (latch >> PORT_RW) & 1, (latch >> PORT_E) & 1,
                  static_cast<uint8_t>(latch >> PORT_D4), t);
}

uint8_t Board::pulledLow(uint64_t t)
{
    (void)t;
    return static_cast<uint8_t>(lcd_.pulledLow() << PORT_D4);
}

} // namespace board
