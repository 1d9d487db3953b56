#include "board/board.h"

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
      backpack_(state.expander, state.lcd, state.stats,
                config.expander,
                displayTiming(config), BackpackBuild{config.expanderAddress, !config.noLcd,
                                                     config.faults.openJoint,
                                                     config.faults.jointToGround}),
      bus_(clock_, state.stats),
      faults_(config.faults, clock_, state.stats, backpack_, cs_, clk_, conversion_)
{
    // The converter hears its wires first, then the board, the faults and
    // the trace; a conversion that begins is the converter's own signal.
    adc_.connect(cs_, clk_, dataLine_, converterDrive_);
    adc_.announceConversions(conversion_);
    conversion_.listen(this);
    faults_.listen();
    hostDrive_.listen(this);
    converterDrive_.listen(this);
    if (!config_.noDisplay) {
        bus_.attach(backpack_.address(), &backpack_.target());
    }
    adc_.setFaults(&faults_);
    bus_.setFaults(&faults_);
    if (!config_.tracePath.empty()) {
        adc_.markAnswer(answer_);
        answer_.set('1', clock_.now());
        for (Signal *s : {&cs_, &clk_, &hostDrive_, &converterDrive_, &dataLine_, &sample_, &answer_,
                          &conversion_}) {
            trace_.watch(*s);
        }
        traceWholeBoard(!config_.traceConverterOnly);
        if (!trace_.open(config_.tracePath, clock_.now(), config_.expanderAddress, &failure_)) {
            return; // the owner says it and ends: a model library does not end a process
        }
    }
    backpack_.show(clock_.now());
    converterDrive_.set(adc_.outputDriven() ? (adc_.outputLevel() ? '1' : '0') : 'z', clock_.now());
    wire(clock_.now());
}

void Board::traceWholeBoard(bool whole)
{
    if (whole == tracingWholeBoard_ || config_.tracePath.empty()) {
        return;
    }
    tracingWholeBoard_ = whole;
    // The bus and the backpack only where they are wanted: a trace of the
    // converter alone leaves the bus's edges undrawn.
    std::vector<Signal *> rest;
    for (int bit = 0; bit < 8; bit++) {
        rest.push_back(&backpack_.line(bit));
    }
    rest.insert(rest.end(), {&bus_.scl, &bus_.sda, &bus_.busy, &bus_.nak});
    for (Signal &s : bus_.address) {
        rest.push_back(&s);
    }
    Hd44780 &lcd = backpack_.controller();
    for (Signal *s : {&lcd.busyLevel, &lcd.lostByte, &lcd.lowNibbleDue}) {
        rest.push_back(s);
    }
    const uint64_t now = clock_.now();
    for (Signal *s : rest) {
        if (whole) {
            // Undrawn until now: the bus stands released between transactions.
            if (s == &bus_.scl || s == &bus_.sda) {
                s->set('1', now);
            }
            trace_.watch(*s);
        } else {
            trace_.unwatch(*s);
        }
    }
}

void Board::turnInput(double volts)
{
    double now = config_.input.at(clock_.now()) + volts;
    config_.input = AnalogSource{AnalogSource::Kind::Fixed, now < 0 ? 0 : now > 5.0 ? 5.0 : now};
}

// A GPIO call's cost: in virtual time it is spent after the call; in real
// time the call is made to last that long from its start (a busy wait), so
// that a run in real time can have a slow Pi's calls (a Pi Zero's 7 us).
void Board::charge(uint64_t callStartNs)
{
    if (clock_.kind() == ClockKind::Virtual) {
        clock_.spend(config_.gpioCallNs);
    } else {
        clock_.waitUntil(callStartNs + config_.gpioCallNs);
    }
}

// A program killed by the kill-in-read fault ends here, once the call that
// made the edge is complete, as `kill -9` would end it between two calls.
void Board::endIfKilled()
{
    if (faults_.killDue()) {
        flushTrace();
        raise(SIGKILL);
    }
}

void Board::pinMode(int pin, int mode)
{
    uint64_t started = clock_.now(); // the call's one reading of the clock
    if (pin < 0 || pin >= GPIO_PINS) {
        return;
    }
    state_.gpio.mode[pin] = mode == INPUT_MODE ? 0 : 1;
    wire(pin, started);
    charge(started);
}

// An input pin only stores the level for when it becomes an output.
void Board::digitalWrite(int pin, int value)
{
    uint64_t started = clock_.now(); // the call's one reading of the clock
    if (pin < 0 || pin >= GPIO_PINS) {
        return;
    }
    state_.gpio.level[pin] = value ? 1 : 0;
    wire(pin, started);
    endIfKilled();
    charge(started);
}

// A pin that is not an output is held by its pull resistor: at power-on the
// pull-down of GPIO 22 to 24 holds the converter's inputs low.
bool Board::pinLevel(int pin) const
{
    return state_.gpio.mode[pin] != 0 ? state_.gpio.level[pin] != 0
                                      : state_.gpio.bias[pin] == BIAS_PULL_UP;
}

void Board::pullUpDn(int pin, int bias)
{
    uint64_t started = clock_.now(); // the call's one reading of the clock
    if (pin < 0 || pin >= GPIO_PINS || bias < BIAS_NONE || bias > BIAS_PULL_UP) {
        return;
    }
    state_.gpio.bias[pin] = static_cast<uint8_t>(bias);
    wire(pin, started);
    updateDataLine(started);
    charge(started);
}

// What a read of the data line finds when nothing drives it: its pull
// resistor's level, or with none, whatever charge and noise leave on the
// pin.
bool Board::undrivenDataLine()
{
    uint8_t bias = state_.gpio.bias[wiring::ADC_DIO];
    if (bias != BIAS_NONE) {
        return bias == BIAS_PULL_UP;
    }
    state_.stats.floatingReads++;
    floatNoise_ ^= floatNoise_ << 13;
    floatNoise_ ^= floatNoise_ >> 7;
    floatNoise_ ^= floatNoise_ << 17;
    return (floatNoise_ >> 32) & 1;
}

std::string Board::wireLevels() const
{
    auto bit = [](bool high) { return high ? '1' : '0'; };
    char dio = 'z';
    if (faults_.dataLineStuck()) {
        dio = bit(faults_.dataLine(false));
    } else if (adc_.outputDriven()) {
        dio = bit(adc_.outputLevel());
    } else if (state_.gpio.mode[wiring::ADC_DIO] != 0) {
        dio = bit(state_.gpio.level[wiring::ADC_DIO] != 0);
    } else if (state_.gpio.bias[wiring::ADC_DIO] != BIAS_NONE) {
        dio = bit(state_.gpio.bias[wiring::ADC_DIO] == BIAS_PULL_UP);
    }
    std::string levels = std::string("CS=") + bit(pinLevel(wiring::ADC_CS)) + " DIO=" + dio +
                         " CLK=" + bit(pinLevel(wiring::ADC_CLK)) + " SDA=" + bit(bus_.sda.level() != '0') +
                         " SCL=" + bit(bus_.scl.level() != '0'); // released between transactions: pulled high
    const uint8_t port = backpack_.latch();
    for (int b = 0; b < 8; b++) {
        levels += " P" + std::to_string(b) + "=" + bit((port >> b) & 1);
    }
    return levels;
}

// The host's pins onto the converter's wires.
void Board::wire(uint64_t t)
{
    for (int pin : wiring::CONVERTER_PINS) {
        wire(pin, t);
    }
}

// One pin's call changes that pin's wire alone.
void Board::wire(int pin, uint64_t t)
{
    switch (pin) {
    case wiring::ADC_CS:
        cs_.set(pinLevel(pin), t);
        break;
    case wiring::ADC_CLK:
        clk_.set(pinLevel(pin), t);
        break;
    case wiring::ADC_DIO:
        hostDrive_.set(state_.gpio.mode[pin] != 0 ? (state_.gpio.level[pin] ? '1' : '0') : 'z', t);
        break;
    default:
        break;
    }
}

void Board::changed(const Signal &signal, uint64_t t)
{
    if (&signal == &conversion_) {
        runConversions_++;
        if (conversionObserver_ != nullptr) {
            conversionObserver_(conversionContext_);
        }
        return;
    }
    updateDataLine(t);
}

int Board::digitalRead(int pin)
{
    uint64_t started = clock_.now(); // the call's one reading of the clock
    if (pin < 0 || pin >= GPIO_PINS) {
        return 0;
    }
    int level = 0;
    if (pin == wiring::ADC_DIO) {
        uint64_t t = started;
        bool driven = false;
        if (faults_.dataLineStuck()) {
        } else if (adc_.outputDriven()) {
            driven = adc_.sample(t);
        } else if (state_.gpio.mode[pin]) {
            driven = state_.gpio.level[pin];
        } else {
            driven = undrivenDataLine();
        }
        // A read of an output is the line as it stands: a stuck line wins.
        level = faults_.dataLine(driven);
        dataLine_.set(level != 0, t);
        sample_.pulse(t);
    } else {
        level = pinLevel(pin);
    }
    charge(started);
    return level;
}

// The shared data line: what the converter's DI sees, and the time during
// which both ends drive it. A stuck line is a driver too: a short that the
// host's output fights.
void Board::updateDataLine(uint64_t t)
{
    bool host = state_.gpio.mode[wiring::ADC_DIO] != 0;
    bool hostLevel = state_.gpio.level[wiring::ADC_DIO] != 0;
    bool adc = adc_.outputDriven();
    bool stuck = faults_.dataLineStuck();
    bool otherLevel = stuck ? faults_.dataLine(false) : adc_.outputLevel();
    bool both = host && (adc || stuck);
    bool differ = both && hostLevel != otherLevel;
    if (bothDriving_) {
        state_.stats.contentionNs += t - drivingSince_;
        if (levelsDiffer_) {
            state_.stats.conflictNs += t - drivingSince_;
        }
    }
    bothDriving_ = both;
    levelsDiffer_ = differ;
    drivingSince_ = t;
    uint8_t bias = state_.gpio.bias[wiring::ADC_DIO];
    if (host || adc || stuck || bias != BIAS_NONE) {
        bool level = host ? hostLevel : adc ? adc_.outputLevel() : bias == BIAS_PULL_UP;
        dataLine_.set(faults_.dataLine(level), t);
    } else {
        dataLine_.set('z', t);
    }
}

uint64_t Board::contentionNs()
{
    updateDataLine(clock_.now());
    return state_.stats.contentionNs;
}

int Board::i2cWrite(int address, const uint8_t *data, size_t count)
{
    int result = bus_.write(address, data, count);
    if (transferObserver_ != nullptr) {
        transferObserver_(transferContext_, false, address, data, count, result);
    }
    return result;
}

int Board::i2cRead(int address, uint8_t *data, size_t count)
{
    int result = bus_.read(address, data, count);
    if (transferObserver_ != nullptr) {
        transferObserver_(transferContext_, true, address, data, count, result);
    }
    return result;
}

} // namespace board
