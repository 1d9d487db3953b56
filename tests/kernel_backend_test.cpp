// The Linux back end against a kernel that checks its requests as the real
// one does, with the simulated board's chips behind the lines and the bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/gpio.h>
#include <memory>
#include <unistd.h>

#include <lcd.h>
#include <pcf8574.h>
#include <wiringPi.h>

#include "src/ADC0832.h"
#include "backends/linux/fake/fake_kernel.h"
#include "board_fixture.h"
#include "tools/i2c_decode.h"
#include "board/views/render.h"
#include "platform/platform.h"

namespace {

class OnKernel : public ::testing::Test {
protected:
    OnKernel() { board::powerOn(&state); }
    ~OnKernel() override
    {
        platform::reset();
        useFakeKernel(nullptr);
    }

    void start(FakeKernelSetup setup = {})
    {
        platform::reset();
        config.clock = board::ClockKind::Virtual;
        config.draw = false;
        board = std::make_unique<board::Board>(config, state);
        kernel = std::make_unique<FakeKernel>(board.get(), setup);
        useFakeKernel(kernel.get());
    }

    // Set-up as the voltmeter makes it, through the kernel: the display's
    // handle in *fd.
    void bringUpDisplay(int *fd)
    {
        start();
        ASSERT_EQ(wiringPiSetup(), 0);
        ASSERT_NE(pcf8574Setup(64, 0x27), 0);
        pinMode(65, OUTPUT);
        digitalWrite(65, LOW);
        *fd = initBackpackDisplay();
        ASSERT_EQ(*fd, 0);
    }

    board::Config config;
    board::BoardState state{};
    std::unique_ptr<board::Board> board;
    std::unique_ptr<FakeKernel> kernel;
};

// The fake kernel itself refuses what the real one refuses: otherwise the
// back end's tests would prove nothing.
struct BadRequest {
    const char *name;
    void (*spoil)(gpio_v2_line_request *);
    int error;
};

void PrintTo(const BadRequest &c, std::ostream *os)
{
    *os << c.name;
}

class KernelRefuses : public OnKernel, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(KernelRefuses, LineRequestAsTheKernelWould)
{
    start();
    int chip = kernel->open("/dev/gpiochip4", O_RDWR | O_CLOEXEC);
    ASSERT_GE(chip, 0);
    gpio_v2_line_request request;
    memset(&request, 0, sizeof request);
    request.offsets[0] = 22;
    request.num_lines = 1;
    request.config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    GetParam().spoil(&request);
    errno = 0;
    EXPECT_EQ(kernel->ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request), -1);
    EXPECT_EQ(errno, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelRefuses,
    ::testing::Values(
        BadRequest{"NoLines", [](gpio_v2_line_request *r) { r->num_lines = 0; }, EINVAL},
        BadRequest{"TooManyLines", [](gpio_v2_line_request *r) { r->num_lines = 65; }, EINVAL},
        BadRequest{"OffsetBeyondChip", [](gpio_v2_line_request *r) { r->offsets[0] = 54; },
                   EINVAL},
        BadRequest{"RequestPadding", [](gpio_v2_line_request *r) { r->padding[2] = 1; }, EINVAL},
        BadRequest{"ConfigPadding", [](gpio_v2_line_request *r) { r->config.padding[0] = 1; },
                   EINVAL},
        BadRequest{"AttributePadding",
                   [](gpio_v2_line_request *r) {
                       r->config.num_attrs = 1;
                       r->config.attrs[0].attr.id = GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES;
                       r->config.attrs[0].attr.padding = 7;
                   },
                   EINVAL},
        BadRequest{"TooManyAttributes", [](gpio_v2_line_request *r) { r->config.num_attrs = 11; },
                   EINVAL},
        BadRequest{"InputAndOutput",
                   [](gpio_v2_line_request *r) {
                       r->config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
                   },
                   EINVAL},
        BadRequest{"EdgeOnAnOutput",
                   [](gpio_v2_line_request *r) {
                       r->config.flags |= GPIO_V2_LINE_FLAG_EDGE_RISING;
                   },
                   EINVAL},
        BadRequest{"OpenDrainOnAnInput",
                   [](gpio_v2_line_request *r) {
                       r->config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OPEN_DRAIN;
                   },
                   EINVAL},
        BadRequest{"TwoBiases",
                   [](gpio_v2_line_request *r) {
                       r->config.flags |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                          GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
                   },
                   EINVAL},
        BadRequest{"SameLineTwice",
                   [](gpio_v2_line_request *r) {
                       r->num_lines = 2;
                       r->offsets[1] = 22;
                   },
                   EBUSY}),
    [](const ::testing::TestParamInfo<BadRequest> &info) { return info.param.name; });

TEST_F(OnKernel, KernelRefusesSetValuesOnAnInputAndDrivesUnvaluedOutputsLow)
{
    start();
    int chip = kernel->open("/dev/gpiochip4", O_RDWR | O_CLOEXEC);
    gpio_v2_line_request request;
    memset(&request, 0, sizeof request);
    request.offsets[0] = 23;
    request.num_lines = 1;
    request.config.flags = GPIO_V2_LINE_FLAG_INPUT;
    ASSERT_EQ(kernel->ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request), 0);
    gpio_v2_line_values values{1, 1};
    EXPECT_EQ(kernel->ioctl(request.fd, GPIO_V2_LINE_SET_VALUES_IOCTL, &values), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(kernel->ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request), -1) << "already requested";
    EXPECT_EQ(errno, EBUSY);

    gpio_v2_line_config config;
    memset(&config, 0, sizeof config);
    config.flags = GPIO_V2_LINE_FLAG_OUTPUT;
    ASSERT_EQ(kernel->ioctl(request.fd, GPIO_V2_LINE_SET_CONFIG_IOCTL, &config), 0);
    EXPECT_EQ(state.gpio.mode[wiring::ADC_DIO], OUTPUT);
    EXPECT_EQ(state.gpio.level[wiring::ADC_DIO], LOW);
}

TEST_F(OnKernel, FindsTheHeaderChipByItsLabelAndOpensEverythingCloseOnExec)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    pinMode(ADC_CS_PIN, OUTPUT);
    digitalWrite(ADC_CS_PIN, HIGH);
    EXPECT_EQ(state.gpio.mode[wiring::ADC_CS], OUTPUT) << "wiringPi 3 is BCM 22 on gpiochip4";
    EXPECT_EQ(state.gpio.level[wiring::ADC_CS], HIGH);
    EXPECT_NE(pcf8574Setup(64, 0x27), 0);
    EXPECT_GT(kernel->counts.open, 0u);
    EXPECT_EQ(kernel->opensWithoutCloexec, 0u);
    EXPECT_TRUE(kernel->refusals.empty());
}

// The set-up takes the converter's lines without configuring them: what a
// run before left on the pins (CS driven high: the converter deselected)
// stays until the program itself sets them.
TEST_F(OnKernel, SetUpClaimsTheLinesAsTheyAre)
{
    start();
    for (int pin : {wiring::ADC_CS, wiring::ADC_CLK, wiring::ADC_DIO}) {
        state.gpio.mode[pin] = OUTPUT;
        state.gpio.level[pin] = HIGH;
    }
    ASSERT_EQ(wiringPiSetup(), 0);
    for (int pin : {wiring::ADC_CS, wiring::ADC_CLK, wiring::ADC_DIO}) {
        EXPECT_EQ(state.gpio.mode[pin], OUTPUT) << "pin " << pin;
        EXPECT_EQ(state.gpio.level[pin], HIGH) << "pin " << pin;
        EXPECT_EQ(state.gpio.bias[pin], board::BIAS_PULL_DOWN) << "pin " << pin;
    }
}

TEST_F(OnKernel, PinModeThatChangesNothingMakesNoSystemCall)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    pinMode(ADC_DIO_PIN, OUTPUT);
    unsigned long before = kernel->counts.total();
    pinMode(ADC_DIO_PIN, OUTPUT);
    EXPECT_EQ(kernel->counts.total(), before);
    pinMode(ADC_DIO_PIN, INPUT);
    EXPECT_EQ(kernel->counts.total(), before + 1) << "one SET_CONFIG";
    pinMode(ADC_DIO_PIN, INPUT);
    EXPECT_EQ(kernel->counts.total(), before + 1);
}

TEST_F(OnKernel, DataLineTurnsAroundWithoutDisturbingTheOtherLines)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ADC0832_Init();
    digitalWrite(ADC_CS_PIN, HIGH);
    digitalWrite(ADC_CLK_PIN, HIGH);
    pinMode(ADC_DIO_PIN, OUTPUT);
    digitalWrite(ADC_DIO_PIN, HIGH);
    pinMode(ADC_DIO_PIN, INPUT);
    pinMode(ADC_DIO_PIN, OUTPUT);
    EXPECT_EQ(state.gpio.level[wiring::ADC_DIO], HIGH) << "the level written before comes back";
    EXPECT_EQ(state.gpio.level[wiring::ADC_CS], HIGH);
    EXPECT_EQ(state.gpio.level[wiring::ADC_CLK], HIGH);
    EXPECT_TRUE(kernel->refusals.empty());
}

TEST_F(OnKernel, ConverterReadsEveryCodeThroughTheKernel)
{
    for (int code = 0; code <= 255; code += 15) {
        config.input = board::AnalogSource{board::AnalogSource::Kind::Fixed, code * 5.0 / 256};
        start();
        ASSERT_EQ(wiringPiSetup(), 0);
        ADC0832_Init();
        uint8_t got = 0;
        ASSERT_TRUE(ADC0832_Read(&got));
        EXPECT_EQ(got, code);
        EXPECT_TRUE(kernel->refusals.empty());
    }
}

// What one read may cost through the kernel: 46 level writes, 16 reads and
// the data line's two turns, one ioctl each. A Pi's ioctl takes 1 to 7 us,
// so this is the read's whole budget of system calls.
constexpr unsigned long READ_IOCTL_BUDGET = 64;

TEST_F(OnKernel, OneReadStaysWithinItsIoctlBudgetOnceTheLinesAreRequested)
{
    start();
    ASSERT_EQ(wiringPiSetup(), 0);
    ADC0832_Init();
    get_ADC_Result(); // requests the lines
    SyscallCounts before = kernel->counts;
    get_ADC_Result();
    EXPECT_EQ(kernel->counts.ioctl - before.ioctl, READ_IOCTL_BUDGET);
    EXPECT_EQ(kernel->counts.total() - before.total(), READ_IOCTL_BUDGET);
}

TEST_F(OnKernel, DisplayWorksThroughI2cDevAndNothingAtTheAddressFails)
{
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(bringUpDisplay(&fd));
    lcdPuts(fd, "via i2c-dev");
    EXPECT_EQ(board::shownRows(state).substr(0, 16), "via i2c-dev     ");
    EXPECT_EQ(pcf8574Setup(72, 0x3F), 0) << "nothing answers at 0x3F";
    EXPECT_FALSE(kernel->refusals.empty());
    EXPECT_EQ(kernel->refusals.back(), "no acknowledge");
}

// The display traffic as the kernel's tracepoint shows it, decoded by the
// board tool into the rows the display shows: what the real-kernel check in
// CI relies on. The tracepoint shows at most 64 bytes of a write: the
// voltmeter's own writes fit (row 0 goes in two calls), a longer one (the
// redraw) is counted as cut, not replayed.
TEST_F(OnKernel, I2cTraceDecodesIntoTheRowsTheDisplayShows)
{
    int fd = -1;
    ASSERT_NO_FATAL_FAILURE(bringUpDisplay(&fd));
    lcdPosition(fd, 0, 1);
    lcdPuts(fd, " ADC0832 DVM 5V ");
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "Voltage: ");
    lcdPosition(fd, 9, 0);
    lcdPuts(fd, "3.92 V");
    // The trace so far, through a file as the tool reads it.
    auto decode = [this](std::string *rows, std::string *summary) {
        char path[] = "/tmp/voltmeter-i2c-trace-XXXXXX";
        int file = mkstemp(path);
        ASSERT_GE(file, 0);
        std::string text;
        for (const std::string &line : kernel->i2cTrace) {
            text += line + "\n";
        }
        ASSERT_EQ(write(file, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(file);
        std::string error;
        ASSERT_TRUE(tools::decodeI2cTrace(path, 0x27, rows, summary, &error)) << error;
        unlink(path);
    };
    std::string rows, summary;
    ASSERT_NO_FATAL_FAILURE(decode(&rows, &summary));
    EXPECT_EQ(rows, "Voltage: 3.92 V \n ADC0832 DVM 5V \n");
    EXPECT_EQ(rows, board::shownRows(state));
    EXPECT_NE(summary.find("busy_violations=0\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("writes_cut=0\n"), std::string::npos) << summary;

    delay(1900);
    lcdPosition(fd, 0, 0);
    lcdPuts(fd, "Voltage: ");
    ASSERT_GT(kernel->i2cTrace.back().size(), 64u * 3) << "the redraw, in one write";
    ASSERT_NO_FATAL_FAILURE(decode(&rows, &summary));
    EXPECT_NE(summary.find("writes_cut=1\n"), std::string::npos) << summary;
}

// The header's chip is found by its label on every Pi's layout of chips,
// whatever its number: the Pi 5's rp1 after the four brcmstb chips (kernels
// before 6.6.45) and first (since), the Pi 4's bcm2711 and the older Pis'
// bcm2835 before the firmware's expander. The converter's three lines are
// taken there, and CS reaches the board's converter.
struct ChipLayout {
    const char *name;
    FakeKernelSetup::Layout layout;
    const char *headerChip;
};

void PrintTo(const ChipLayout &c, std::ostream *os)
{
    *os << c.name;
}

class HeaderChip : public OnKernel, public ::testing::WithParamInterface<ChipLayout> {};

TEST_P(HeaderChip, IsFoundByItsLabelInEveryLayout)
{
    FakeKernelSetup setup;
    setup.layout = GetParam().layout;
    start(setup);
    ASSERT_EQ(wiringPiSetup(), 0);
    EXPECT_EQ(kernel->chipsInUse(), std::vector<std::string>{GetParam().headerChip});
    pinMode(ADC_CS_PIN, OUTPUT);
    digitalWrite(ADC_CS_PIN, LOW);
    EXPECT_EQ(state.gpio.mode[wiring::ADC_CS], OUTPUT);
    EXPECT_EQ(state.gpio.level[wiring::ADC_CS], LOW);
    EXPECT_TRUE(kernel->refusals.empty());
}

// Early in a Pi 5's boot the SoC's chips are there before the RP1's: set-up
// waits for the header's chip, within a bound, and says how long it waited
// when it never comes.
TEST_P(HeaderChip, ThatAppearsLateIsWaitedFor)
{
    struct Case {
        uint64_t appearsAfterMs;
        bool found;
    };
    for (Case c : {Case{0, true}, Case{2500, true}, Case{9900, true}, Case{10500, false}}) {
        state = board::BoardState{};
        board::powerOn(&state);
        FakeKernelSetup setup;
        setup.layout = GetParam().layout;
        setup.headerChipFromNs = c.appearsAfterMs * 1'000'000ULL;
        start(setup);
        uint64_t from = board->clock().now();
        testing::internal::CaptureStderr();
        int result = wiringPiSetup();
        std::string said = testing::internal::GetCapturedStderr();
        uint64_t waitedMs = (board->clock().now() - from) / 1'000'000ULL;
        if (c.found) {
            EXPECT_EQ(result, 0) << c.appearsAfterMs << " ms: " << said;
            EXPECT_GE(waitedMs, c.appearsAfterMs);
            EXPECT_LE(waitedMs, c.appearsAfterMs + 200);
            EXPECT_EQ(kernel->chipsInUse(), std::vector<std::string>{GetParam().headerChip});
        } else {
            EXPECT_NE(result, 0);
            EXPECT_NE(said.find("GPIO: no Raspberry Pi GPIO chip"), std::string::npos) << said;
            EXPECT_NE(said.find("(waited 10 s for one to appear)"), std::string::npos) << said;
            EXPECT_LE(waitedMs, 10'200u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HeaderChip,
    ::testing::Values(
        ChipLayout{"Pi5Before6645", FakeKernelSetup::Layout::Pi5Before6645, "gpiochip4 pinctrl-rp1"},
        ChipLayout{"Pi5Since6645", FakeKernelSetup::Layout::Pi5Since6645, "gpiochip0 pinctrl-rp1"},
        ChipLayout{"Pi4", FakeKernelSetup::Layout::Pi4, "gpiochip0 pinctrl-bcm2711"},
        ChipLayout{"Pi0To3", FakeKernelSetup::Layout::Pi0To3, "gpiochip0 pinctrl-bcm2835"}),
    [](const ::testing::TestParamInfo<ChipLayout> &info) { return info.param.name; });

// Each set-up failure of the kernel back end gives exactly one line of cause
// on standard error, whichever call meets it first.
struct SetUpFailure {
    const char *name;
    void (*arrange)(FakeKernelSetup *);
    const char *said; // a part of the one line
};

void PrintTo(const SetUpFailure &c, std::ostream *os)
{
    *os << c.name;
}

class SetUpFails : public OnKernel, public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(SetUpFails, WithOneLineOfCause)
{
    FakeKernelSetup setup;
    GetParam().arrange(&setup);
    start(setup);
    testing::internal::CaptureStderr();
    if (wiringPiSetup() == 0) {
        ADC0832_Init();
        get_ADC_Result();
        pcf8574Setup(64, 0x27);
        initBackpackDisplay();
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetUpFails,
    ::testing::Values(
        SetUpFailure{"NoChip", [](FakeKernelSetup *s) { s->noGpioChip = true; },
                     "GPIO: no GPIO character device"},
        SetUpFailure{"OnlyOtherChips", [](FakeKernelSetup *s) { s->otherChipsOnly = true; },
                     "GPIO: no Raspberry Pi GPIO chip"},
        SetUpFailure{"GpioPermissionDenied", [](FakeKernelSetup *s) { s->gpioDenied = true; },
                     "gpio group"},
        SetUpFailure{"LineHeldByAnotherCopy", [](FakeKernelSetup *s) { s->heldLines = {22}; },
                     "GPIO: line 22 (header pin 15) is in use by \"voltmeter\"; is another "
                     "copy running?"},
        SetUpFailure{"NoI2cBus", [](FakeKernelSetup *s) { s->noI2c = true; },
                     "I2C: no /dev/i2c-1: enable I2C"},
        SetUpFailure{"I2cPermissionDenied", [](FakeKernelSetup *s) { s->i2cDenied = true; },
                     "i2c group"},
        SetUpFailure{"GpioNodeWithoutDriver", [](FakeKernelSetup *s) { s->gpioNoDriver = true; },
                     "GPIO: /dev/gpiochip0 has no driver behind it"},
        SetUpFailure{"I2cNodeThatIsNoBus", [](FakeKernelSetup *s) { s->i2cNotABus = true; },
                     "I2C: /dev/i2c-1 is not the kernel's I2C bus device"},
        SetUpFailure{"I2cAddressTakenByAKernelDriver",
                     [](FakeKernelSetup *s) { s->i2cAddressDriver = "hd44780"; },
                     "I2C: address 0x27 on /dev/i2c-1 is taken by the kernel's hd44780 driver: "
                     "remove the overlay that loads it from config.txt, or unload it (sudo rmmod "
                     "hd44780)"}),
    [](const ::testing::TestParamInfo<SetUpFailure> &info) { return info.param.name; });

} // namespace
