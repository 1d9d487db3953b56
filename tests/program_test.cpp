// The voltmeter as a process on the simulated board, run through
// voltmeter-board as a user would run it.
#include <gtest/gtest.h>

#include <termios.h>

#include <poll.h>

#include <pty.h>

#include <sys/stat.h>

#include <sys/file.h>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "process.h"

namespace {

const std::string BANNER = "Raspberry Pi - Read voltage from ADC0832 and display on LCD1602\n"
                           "...Working.........\n"
                           "Press [Ctrl+C] to end\n";
const std::string CAPTION = " ADC0832 DVM 5V ";

class Voltmeter : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/voltmeter-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        state_ = dir_ + "/board";
        // Not a service, whatever runs the tests: the messages differ there.
        unsetenv("INVOCATION_ID");
        unsetenv("JOURNAL_STREAM");
    }
    void TearDown() override
    {
        unlink(state_.c_str());
        rmdir(dir_.c_str());
    }

    // voltmeter-board run --clock virtual --state S OPTIONS -- voltmeter ARGS
    Result run(std::vector<std::string> options, std::vector<std::string> programArgs = {},
               const char *program = VOLTMETER_PATH, const std::vector<std::string> &env = {})
    {
        options.insert(options.begin(), {"--state", state_});
        return runCommand(onBoard(options, program, programArgs), nullptr, true, env);
    }

    // The voltmeter on the Linux back end, the board behind a fake kernel
    // (whose clock is the board's).
    Result runOnKernel(std::vector<std::string> options, const std::string &kernelSetup = "",
                       std::vector<std::string> env = {})
    {
        env.push_back("VOLTMETER_FAKE_KERNEL=" + kernelSetup);
        return run(options, {}, KERNEL_VOLTMETER_PATH, env);
    }

    Result show(const std::string &what)
    {
        std::vector<std::string> args = onTarget({BOARD_TOOL_PATH, "show"});
        if (!what.empty()) {
            args.push_back(what);
        }
        args.push_back(state_);
        return runCommand(args);
    }

    std::string rows() { return show("--rows").out; }

    // The reads the board's state has counted so far (0 without a state).
    uint64_t readsSoFar()
    {
        std::string stats = show("--stats").out;
        return stats.rfind("reads=", 0) == 0 ? std::stoull(stats.substr(6)) : 0;
    }

    // Whether the program started after `before` reads has made a read of
    // its own within `seconds`: it is in its loop, past every set-up of the
    // tool's and its own. A fixed sleep is not enough under emulation on a
    // busy machine.
    bool inItsLoop(uint64_t before, int seconds)
    {
        for (int i = 0; i < seconds * 20; i++) {
            if (readsSoFar() > before) {
                return true;
            }
            usleep(50 * 1000);
        }
        return false;
    }

    std::string dir_;
    std::string state_;
};

std::string lastLine(const std::string &text)
{
    size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
    size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

TEST_F(Voltmeter, ShowsTheReadingUntilInterruptedAndLeavesTheDisplayAsItWas)
{
    Result r = run({"--code", "200", "--cycles", "3"});
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(rows(), "Voltage: 3.92 V \n" + CAPTION + "\n");
    // Lit, on, and the expander's latch as the program leaves it: RS high
    // after the last character, R/W and E low, the backlight on.
    std::string picture = show("").out;
    EXPECT_NE(picture.find("backlight on, display on, 4-bit interface"), std::string::npos)
        << picture;
    EXPECT_NE(picture.find(" RW=0 E=0 BL=1 "), std::string::npos) << picture;
}

// Every controller the HD44780U's data sheet allows (its oscillator 190 to
// 350 kHz), on either maker's expander: the text right and not one byte sent
// while the controller was busy, from set-up on and through the repair after
// a power cycle of the module.
struct OscillatorCase {
    const char *khz;
    const char *expander;
    bool powerCycle;
};

void PrintTo(const OscillatorCase &c, std::ostream *os)
{
    *os << c.khz << " kHz, " << c.expander << (c.powerCycle ? ", power cycle" : "");
}

class VoltmeterOnAnyController : public Voltmeter,
                                 public ::testing::WithParamInterface<OscillatorCase> {};

TEST_P(VoltmeterOnAnyController, ShowsTheReadingWithoutABusyViolation)
{
    const OscillatorCase &c = GetParam();
    std::vector<std::string> options = {"--code",   "200",      "--cycles", "40", "--lcd-osc-khz",
                                        c.khz,      "--expander", c.expander};
    if (c.powerCycle) {
        options.insert(options.end(), {"--fault", "display-power-cycle=5:300"});
    }
    Result r = run(options);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_EQ(rows(), "Voltage: 3.92 V \n" + CAPTION + "\n");
    EXPECT_NE(show("--stats").out.find("\nbusy_violations=0\n"), std::string::npos)
        << show("--stats").out;
}

INSTANTIATE_TEST_SUITE_P(
    DataSheetRange, VoltmeterOnAnyController,
    ::testing::Values(OscillatorCase{"190", "nxp", false}, OscillatorCase{"190", "ti", false},
                      OscillatorCase{"220", "nxp", false}, OscillatorCase{"220", "ti", false},
                      OscillatorCase{"270", "nxp", false}, OscillatorCase{"270", "ti", false},
                      OscillatorCase{"350", "nxp", false}, OscillatorCase{"350", "ti", false},
                      OscillatorCase{"190", "nxp", true}, OscillatorCase{"190", "ti", true}),
    [](const ::testing::TestParamInfo<OscillatorCase> &info) {
        return std::string("At") + info.param.khz + "kHz" + (info.param.expander[0] == 't' ? "Ti" : "Nxp") +
               (info.param.powerCycle ? "PowerCycled" : "");
    });

TEST_F(Voltmeter, ArgumentsAreIgnored)
{
    Result r = run({"--code", "51", "--cycles", "1"}, {"-x", "--help", "42"});
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(rows(), "Voltage: 1.00 V \n" + CAPTION + "\n");
}

struct CodeCase {
    int code;
    const char *text;
};

void PrintTo(const CodeCase &c, std::ostream *os)
{
    *os << "code " << c.code;
}


class VoltmeterCodes : public Voltmeter, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(VoltmeterCodes, ShowsTheCodeAsVoltsRoundedToHundredths)
{
    Result r = run({"--code", std::to_string(GetParam().code), "--cycles", "1"});
    ASSERT_EQ(r.status, 130);
    EXPECT_EQ(rows(), std::string("Voltage: ") + GetParam().text + " \n" + CAPTION + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, VoltmeterCodes,
    ::testing::Values(CodeCase{0, "0.00 V"}, CodeCase{1, "0.02 V"}, CodeCase{2, "0.04 V"},
                      CodeCase{13, "0.25 V"}, CodeCase{25, "0.49 V"}, CodeCase{26, "0.51 V"},
                      CodeCase{50, "0.98 V"}, CodeCase{51, "1.00 V"}, CodeCase{52, "1.02 V"},
                      CodeCase{100, "1.96 V"}, CodeCase{101, "1.98 V"}, CodeCase{102, "2.00 V"},
                      CodeCase{127, "2.49 V"}, CodeCase{128, "2.51 V"}, CodeCase{153, "3.00 V"},
                      CodeCase{200, "3.92 V"}, CodeCase{204, "4.00 V"}, CodeCase{253, "4.96 V"},
                      CodeCase{254, "4.98 V"}, CodeCase{255, "5.00 V"}),
    [](const ::testing::TestParamInfo<CodeCase> &info) {
        return "Code" + std::to_string(info.param.code);
    });

// A read whose copies disagree is made again at once, three reads a cycle at
// the most: one bad read is not seen, three in a row show the marker for that
// cycle, and the value comes back with the next good read.
// After a failed read the cycle shows a value only when the next two reads
// both pass and agree with each other; otherwise the failed-read mark. The
// run ends at the first delay after --cycles reads.
struct ReadAgain {
    const char *name;
    std::vector<std::string> faults; // bad-read=K: the K-th read's copies disagree
    const char *cycles;
    const char *row0;
};

void PrintTo(const ReadAgain &c, std::ostream *os)
{
    *os << c.name;
}

class VoltmeterReadAgain : public Voltmeter, public ::testing::WithParamInterface<ReadAgain> {};

TEST_P(VoltmeterReadAgain, ShowsAValueOnlyWhenTheNextTwoReadsAgree)
{
    const ReadAgain &c = GetParam();
    std::vector<std::string> args = {"--code", "128", "--cycles", c.cycles};
    for (const std::string &fault : c.faults) {
        args.insert(args.end(), {"--fault", fault});
    }
    Result r = run(args);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(rows(), std::string(c.row0) + "\n" + CAPTION + "\n");
    Result stats = show("--stats");
    EXPECT_NE(stats.out.find(std::string("reads=") + c.cycles + "\n"), std::string::npos)
        << stats.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoltmeterReadAgain,
    ::testing::Values(
        // Cycle 2: read 2 fails, reads 3 and 4 agree.
        ReadAgain{"OneFailedRead", {"bad-read=2"}, "4", "Voltage: 2.51 V "},
        // Cycle 2: read 2 fails, and so does read 3: no fourth read.
        ReadAgain{"TheReadAgainFailsToo", {"bad-read=2", "bad-read=3"}, "3", "Voltage: -.-- V "},
        // Cycle 2: read 2 fails, read 3 passes, read 4 fails: no two agree.
        ReadAgain{"TheThirdReadFails", {"bad-read=2", "bad-read=4"}, "4", "Voltage: -.-- V "},
        // Cycle 3 after that: read 5 passes alone.
        ReadAgain{"TheNextCycleReadsOnce", {"bad-read=2", "bad-read=4"}, "5",
                  "Voltage: 2.51 V "}),
    [](const ::testing::TestParamInfo<ReadAgain> &info) { return info.param.name; });

// TI's PCF8574 takes only the first byte of a write; the default build finds
// that at set-up and shows the same rows as on NXP's part.
TEST_F(Voltmeter, ShowsTheReadingBehindEitherMakersExpander)
{
    for (const char *part : {"nxp", "ti"}) {
        Result r = run({"--code", "200", "--cycles", "3", "--expander", part});
        EXPECT_EQ(r.status, 130) << part;
        EXPECT_EQ(r.err, "") << part;
        EXPECT_EQ(rows(), "Voltage: 3.92 V \n" + CAPTION + "\n") << part;
    }
}

TEST_F(Voltmeter, NoGpioEndsWithTheMessageOnStandardOutputAndStatus255)
{
    Result r = run({"--fault", "no-gpio"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "wiringPi setup failed!\n");
    EXPECT_EQ(r.err, "");
    Result stats = show("--stats");
    EXPECT_NE(stats.out.find("i2c_transactions=0\n"), std::string::npos);
    EXPECT_NE(stats.out.find("conversions=0\n"), std::string::npos);
}

TEST_F(Voltmeter, NoDisplayEndsWithLcdInitFailedAndStatus1)
{
    Result r = run({"--fault", "no-display", "--cycles", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lastLine(r.err), "lcdInit failed");
    EXPECT_EQ(r.err.size() - r.err.rfind("lcdInit failed\n"), 15u);
    // Exactly one line before it, saying what to check.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.err.rfind("I2C: nothing answers at address 0x27 on ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("i2cdetect"), std::string::npos);
    Result stats = show("--stats");
    EXPECT_NE(stats.out.find("conversions=0\n"), std::string::npos);
}

TEST_F(Voltmeter, ColdStartThenWarmStartOnTheSameBoard)
{
    Result r = run({"--code", "10", "--cycles", "2"});
    ASSERT_EQ(r.status, 130);
    EXPECT_EQ(rows(), "Voltage: 0.20 V \n" + CAPTION + "\n");
    r = run({"--code", "250", "--cycles", "2"});
    ASSERT_EQ(r.status, 130);
    EXPECT_EQ(rows(), "Voltage: 4.90 V \n" + CAPTION + "\n");
    Result stats = show("--stats");
    EXPECT_NE(stats.out.find("conversions=4\n"), std::string::npos);
    EXPECT_NE(stats.out.find("timing_violations=0\n"), std::string::npos);
    EXPECT_NE(stats.out.find("busy_violations=0\n"), std::string::npos);
}

TEST_F(Voltmeter, StuckDataLineShowsZeroOrFullScale)
{
    run({"--fault", "stuck-low", "--cycles", "1", "--code", "100"});
    EXPECT_EQ(rows().substr(0, 16), "Voltage: 0.00 V ");
    run({"--fault", "stuck-high", "--cycles", "1", "--code", "100"});
    EXPECT_EQ(rows().substr(0, 16), "Voltage: 5.00 V ");
}

TEST_F(Voltmeter, CtrlCEndsItAtOnceAndTheDisplayKeepsItsText)
{
    pid_t pid = 0;
    std::vector<std::string> args =
        onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "real", "--code", "77", "--"});
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        args.push_back(word);
    }
    runCommand(args, &pid, false);
    // Within five minutes: under emulation on a busy machine the start is slow.
    int status = 0;
    Poll poll = pollUntil(
        [](void *state) {
            Result rows = runCommand(
                onTarget({BOARD_TOOL_PATH, "show", "--rows", *static_cast<std::string *>(state)}));
            return rows.out.find("1.51 V") != std::string::npos;
        },
        &state_, pid, 300, &status);
    if (poll != Poll::Seen) {
        if (poll == Poll::TimedOut) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        FAIL() << "the reading never showed" << (poll == Poll::Ended ? " (the run ended)" : "");
    }
    kill(-pid, SIGINT); // the terminal sends it to the whole foreground group
    ASSERT_TRUE(waitBounded(pid, 300, &status)) << "Ctrl+C did not end it";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // In real time a read pre-empted with the clock high reads low, as the
    // chip would: the last reading is a reading, the caption stays.
    std::string after = rows();
    EXPECT_EQ(after.substr(0, 9), "Voltage: ");
    EXPECT_EQ(after.substr(13, 4), " V \n");
    EXPECT_EQ(after.substr(17), CAPTION + "\n");
}

TEST_F(Voltmeter, KilledInTheMiddleOfAReadThenStartedAgainReadsRightAtOnce)
{
    Result killed = run({"--code", "177", "--cycles", "10", "--fault", "kill-in-read=3"});
    EXPECT_EQ(killed.status, 137);
    std::string picture = show("").out;
    EXPECT_NE(picture.find("CS (pin 3) output low"), std::string::npos) << "left selected";
    for (int cycles : {1, 3}) {
        Result again = run({"--code", "177", "--cycles", std::to_string(cycles)});
        EXPECT_EQ(again.status, 130);
        EXPECT_EQ(rows(), "Voltage: 3.47 V \n" + CAPTION + "\n") << cycles << " cycles";
    }
}

struct DisplayFault {
    const char *name;
    const char *fault;
};

void PrintTo(const DisplayFault &c, std::ostream *os)
{
    *os << c.name;
}

class VoltmeterSurvives : public Voltmeter, public ::testing::WithParamInterface<DisplayFault> {};

TEST_P(VoltmeterSurvives, DisplayFaultAndShowsTheReadingAgain)
{
    Result r = run({"--code", "222", "--cycles", "30", "--fault", GetParam().fault});
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(rows(), "Voltage: 4.35 V \n" + CAPTION + "\n");
    std::string stats = show("--stats").out;
    EXPECT_NE(stats.find("busy_violations=0\n"), std::string::npos) << stats;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VoltmeterSurvives,
    ::testing::Values(DisplayFault{"PowerCycle", "display-power-cycle=4:400"},
                      DisplayFault{"Glitch", "display-glitch=4"},
                      DisplayFault{"NakBurst", "nak-burst=4:25"}),
    [](const ::testing::TestParamInfo<DisplayFault> &info) { return info.param.name; });

TEST_F(Voltmeter, StatsNameEveryCounter)
{
    run({"--code", "1", "--cycles", "1"});
    std::string stats = show("--stats").out;
    for (const char *key : {"conversions=", "timing_violations=", "busy_violations=",
                            "contention_us=", "i2c_transactions=", "i2c_bytes=", "i2c_bus_us="}) {
        EXPECT_NE(stats.find(std::string("\n") + key), std::string::npos) << key;
    }
}

class VoltmeterOnKernel : public Voltmeter, public ::testing::WithParamInterface<int> {};

TEST_P(VoltmeterOnKernel, ShowsTheSameRowsAsOnTheSimulatedBoard)
{
    std::string code = std::to_string(GetParam());
    Result sim = run({"--code", code, "--cycles", "1"});
    ASSERT_EQ(sim.status, 130);
    std::string simRows = rows();
    unlink(state_.c_str());
    Result kernel = runOnKernel({"--code", code, "--cycles", "1"});
    EXPECT_EQ(kernel.status, 130);
    EXPECT_EQ(kernel.out, BANNER);
    EXPECT_EQ(kernel.err, "");
    EXPECT_EQ(rows(), simRows);
}

INSTANTIATE_TEST_SUITE_P(Codes, VoltmeterOnKernel, ::testing::Values(0, 13, 128, 200, 255),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "Code" + std::to_string(info.param);
                         });

struct KernelFailure {
    const char *name;
    std::string setup;
    std::vector<std::string> options;
    int status;
    const char *out;
    const char *cause;     // in the layer's first line on standard error
    const char *lastLine;  // of standard error
    // Started by systemd for a unit: standard error is the journal stream
    // that JOURNAL_STREAM names. Carried: a shell that a service's
    // variables reached (INVOCATION_ID, a JOURNAL_STREAM of another file).
    enum Started { Terminal, Service, Carried } started = Terminal;
};

void PrintTo(const KernelFailure &c, std::ostream *os)
{
    *os << c.name;
}

class VoltmeterOnKernelFails : public Voltmeter,
                               public ::testing::WithParamInterface<KernelFailure> {};

TEST_P(VoltmeterOnKernelFails, WithTheProgramsMessageAndTheLayersCause)
{
    const KernelFailure &c = GetParam();
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--cycles", "1"});
    std::vector<std::string> env;
    if (c.started == KernelFailure::Carried) {
        env.push_back("INVOCATION_ID=5d0c0a3b6a2e4f7c9e1b2a3c4d5e6f70");
        env.push_back("JOURNAL_STREAM=8:12345");
    }
    Result r;
    if (c.started == KernelFailure::Service) {
        // JOURNAL_STREAM names the standard error the program gets.
        env.push_back("VOLTMETER_FAKE_KERNEL=" + c.setup);
        std::vector<std::string> words = {
            "sh", "-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec \"$@\"", "sh"};
        options.insert(options.begin(), {"--state", state_});
        for (const std::string &w : onBoard(options, KERNEL_VOLTMETER_PATH, {})) {
            words.push_back(w);
        }
        r = runCommand(words, nullptr, true, env);
    } else {
        r = runOnKernel(options, c.setup, env);
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')).find(c.cause) != std::string::npos, true) << r.err;
    EXPECT_EQ(lastLine(r.err), c.lastLine) << r.err;
    // One line of cause, then the program's own message if it has one.
    size_t lines = std::count(r.err.begin(), r.err.end(), '\n');
    EXPECT_EQ(lines, c.status == 1 ? 2u : 1u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoltmeterOnKernelFails,
    ::testing::Values(
        KernelFailure{"NoChip", "no-gpiochip", {}, 255, "wiringPi setup failed!\n",
                      "GPIO: no GPIO character device", "GPIO: no GPIO character device (/dev/gpiochip*): this needs a Raspberry Pi running Linux 5.10 or later"},
        KernelFailure{"NotAPi", "other-chips-only", {}, 255, "wiringPi setup failed!\n",
                      "pinctrl-bcm2835", "GPIO: no Raspberry Pi GPIO chip: none of the /dev/gpiochip* devices is labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1 (waited 10 s for one to appear)"},
        KernelFailure{"GpioPermissionDenied", "gpio-denied", {}, 255, "wiringPi setup failed!\n",
                      "gpio group", "GPIO: permission denied on /dev/gpiochip0: add the user to the gpio group (sudo usermod -aG gpio $USER) and log in again; where there is no gpio group, install the voltmeter package first (./dev install): it makes the group and gives it the device"},
        // A device filter refuses with EPERM rather than EACCES: a refusal
        // all the same, not a missing device.
        KernelFailure{"GpioRefusedByADeviceFilter", "gpio-filtered", {}, 255,
                      "wiringPi setup failed!\n", "gpio group", "GPIO: permission denied on /dev/gpiochip0: add the user to the gpio group (sudo usermod -aG gpio $USER) and log in again; where there is no gpio group, install the voltmeter package first (./dev install): it makes the group and gives it the device"},
        KernelFailure{"I2cRefusedByADeviceFilter", "i2c-filtered", {}, 1, "", "i2c group",
                      "lcdInit failed"},
        // A transfer that moves fewer bytes than asked is a failed one.
        KernelFailure{"ShortTransfers", "i2c-short", {}, 1, "",
                      "I2C: transfer to 0x27 on /dev/i2c-1 failed", "lcdInit failed"},
        KernelFailure{"NothingAt0x27", "", {"--fault", "no-display"}, 1, "",
                      "I2C: nothing answers at address 0x27", "lcdInit failed"},
        KernelFailure{"I2cNotEnabled", "no-i2c", {}, 1, "", "enable I2C", "lcdInit failed"},
        KernelFailure{"I2cPermissionDenied", "i2c-denied", {}, 1, "", "i2c group",
                      "lcdInit failed"},
        // Under systemd the user cannot be added to a group: the device must
        // belong to the group the unit gives its dynamic user.
        KernelFailure{"GpioPermissionDeniedForTheService", "gpio-denied", {}, 255,
                      "wiringPi setup failed!\n", "GPIO: permission denied on /dev/gpiochip0 for the service: the gpio group must own it (ls -l /dev/gpiochip0); the voltmeter package makes the group (/usr/lib/sysusers.d/voltmeter.conf) and gives it the device (/usr/lib/udev/rules.d/60-voltmeter.rules): reinstall the package or reboot, then sudo systemctl restart voltmeter",
                      "GPIO: permission denied on /dev/gpiochip0 for the service: the gpio group must own it (ls -l /dev/gpiochip0); the voltmeter package makes the group (/usr/lib/sysusers.d/voltmeter.conf) and gives it the device (/usr/lib/udev/rules.d/60-voltmeter.rules): reinstall the package or reboot, then sudo systemctl restart voltmeter",
                      KernelFailure::Service},
        KernelFailure{"I2cPermissionDeniedForTheService", "i2c-denied", {}, 1, "",
                      "I2C: permission denied on /dev/i2c-1 for the service: the i2c group must own it (ls -l /dev/i2c-1); the voltmeter package makes the group (/usr/lib/sysusers.d/voltmeter.conf) and gives it the device (/usr/lib/udev/rules.d/60-voltmeter.rules): reinstall the package or reboot, then sudo systemctl restart voltmeter",
                      "lcdInit failed", KernelFailure::Service},
        // A service's variables carried into a shell by hand: the advice is
        // still the user's.
        KernelFailure{"GpioPermissionDeniedWithAServicesVariablesInAShell", "gpio-denied", {}, 255,
                      "wiringPi setup failed!\n", "gpio group", "GPIO: permission denied on /dev/gpiochip0: add the user to the gpio group (sudo usermod -aG gpio $USER) and log in again; where there is no gpio group, install the voltmeter package first (./dev install): it makes the group and gives it the device",
                      KernelFailure::Carried}),
    [](const ::testing::TestParamInfo<KernelFailure> &info) { return info.param.name; });

// A second copy, its converter lines held by the first: it ends at set-up
// with the holder named and status 255, before it has touched a line or the
// display (not one I2C transaction), for each of the three lines.
class SecondCopy : public Voltmeter, public ::testing::WithParamInterface<int> {};

TEST_P(SecondCopy, EndsAtSetUpWithoutTouchingTheDisplay)
{
    int line = GetParam();
    Result r = runOnKernel({"--code", "100", "--cycles", "3"}, "held=" + std::to_string(line));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "wiringPi setup failed!\n");
    const int header = line == 22 ? 15 : line == 23 ? 16 : 18;
    EXPECT_EQ(r.err, "GPIO: line " + std::to_string(line) + " (header pin " +
                         std::to_string(header) +
                         ") is in use by \"voltmeter\"; is another copy running?\n");
    std::string stats = show("--stats").out;
    EXPECT_NE(stats.find("\ni2c_transactions=0\n"), std::string::npos) << stats;
    EXPECT_EQ(stats.rfind("reads=0\n", 0), 0u) << stats;
}

INSTANTIATE_TEST_SUITE_P(ConverterLines, SecondCopy, ::testing::Values(22, 23, 24));

// No controller behind the backpack: one line on standard error, on either
// back end, and the program runs on (a wrong verdict never stops a display).
TEST_F(Voltmeter, MissingDisplayControllerIsSaidOnceAndTheProgramRunsOn)
{
    const std::string line = "the backpack at 0x27 answers, but no display controller does: "
                             "check the module's header pins; voltmeter-check tells more\n";
    Result r = run({"--code", "100", "--cycles", "30", "--fault", "no-lcd"});
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(r.err, line);
    Result k = runOnKernel({"--code", "100", "--cycles", "30", "--fault", "no-lcd"});
    EXPECT_EQ(k.status, 130);
    EXPECT_EQ(k.err, line);
}

TEST(VoltmeterOnThisMachine, FindsNoGpioChipOnAPc)
{
    if (access("/dev/gpiochip0", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a GPIO chip";
    }
    Result r = runCommand(onTarget({REAL_KERNEL_VOLTMETER_PATH}));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "wiringPi setup failed!\n");
    EXPECT_EQ(r.err, "GPIO: no GPIO character device (/dev/gpiochip*): this needs a Raspberry Pi "
                     "running Linux 5.10 or later\n");
}

// A Value Change Dump as a list of changes, each signal by its name.
struct Change {
    uint64_t t;
    std::string signal;
    char value;
};

std::vector<Change> readVcd(const std::string &path, std::map<std::string, std::string> *vars)
{
    std::ifstream in(path);
    std::map<std::string, std::string> names; // id -> name
    std::vector<Change> changes;
    uint64_t t = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var") {
            std::string type, width, id, name;
            words >> type >> width >> id >> name;
            names[id] = name;
            (*vars)[name] = type + " " + width;
        } else if (!first.empty() && first[0] == '#') {
            t = std::stoull(first.substr(1));
        } else if (!first.empty() && std::string("01xz").find(first[0]) != std::string::npos &&
                   first.size() >= 2 && names.count(first.substr(1))) {
            changes.push_back({t, names[first.substr(1)], first[0]});
        }
    }
    return changes;
}

// From the first chip-select fall to the rise after it, in ns of the trace.
uint64_t firstReadNs(const std::vector<Change> &changes)
{
    char cs = 'x';
    uint64_t fell = 0;
    for (const Change &c : changes) {
        if (c.signal != "CS") {
            continue;
        }
        if (cs == '1' && c.value == '0') {
            fell = c.t;
        } else if (cs == '0' && c.value == '1' && fell != 0) {
            return c.t - fell;
        }
        cs = c.value;
    }
    return 0;
}

// In real time a GPIO call lasts what --gpio-call-ns says, as on a slow Pi:
// at a Pi Zero's 7 us a call, one read of the converter takes over 0.5 ms.
TEST_F(Voltmeter, SlowGpioCallsInRealTimeLengthenTheRead)
{
    std::string vcd = dir_ + "/wires.vcd";
    std::vector<std::string> words =
        onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "real", "--gpio-call-ns",
                  "7000", "--code", "178", "--cycles", "1", "--trace", vcd, "--"});
    for (const std::string &w : onTarget({VOLTMETER_PATH})) {
        words.push_back(w);
    }
    Result r = runCommand(words);
    ASSERT_EQ(r.status, 130) << r.err;
    std::map<std::string, std::string> vars;
    uint64_t readNs = firstReadNs(readVcd(vcd, &vars));
    unlink(vcd.c_str());
    EXPECT_GT(readNs, 500u * 1000u);
}

// The trace's header names the backpack's address as the board has it.
TEST_F(Voltmeter, TraceNamesTheBackpacksAddress)
{
    std::string vcd = dir_ + "/wires.vcd";
    run({"--code", "1", "--cycles", "1", "--fault", "expander-address=0x3f", "--trace", vcd});
    std::ifstream in(vcd);
    std::string first;
    std::getline(in, first);
    unlink(vcd.c_str());
    EXPECT_NE(first.find("PCF8574 at 0x3F"), std::string::npos) << first;
}

TEST_F(Voltmeter, TraceShowsOneReadAsTheConverterSeesIt)
{
    std::string vcd = dir_ + "/wires.vcd";
    Result r = run({"--code", "178", "--cycles", "1", "--trace", vcd});
    ASSERT_EQ(r.status, 130);
    std::map<std::string, std::string> vars;
    std::vector<Change> changes = readVcd(vcd, &vars);
    unlink(vcd.c_str());
    for (const char *name : {"CS", "CLK", "DIO_host", "DIO_adc", "DIO", "sample", "RS", "RW", "E",
                             "BL", "D4", "D5", "D6", "D7", "busy", "nak", "A6", "A0"}) {
        EXPECT_EQ(vars.count(name), 1u) << name;
    }
    // The read: from chip select falling (high to low) to rising.
    size_t begin = 0;
    char cs = 'x';
    for (; begin < changes.size(); begin++) {
        if (changes[begin].signal == "CS") {
            if (cs == '1' && changes[begin].value == '0') {
                break;
            }
            cs = changes[begin].value;
        }
    }
    ASSERT_LT(begin, changes.size());
    int rises = 0, falls = 0;
    char clk = '0', dio = 'x';
    std::vector<int> fallsAtSample;
    std::vector<int> levels;
    bool ended = false;
    for (size_t i = begin + 1; i < changes.size() && !ended; i++) {
        const Change &c = changes[i];
        if (c.signal == "CS") {
            ended = true;
        } else if (c.signal == "CLK") {
            if (c.value == '1' && clk == '0') {
                rises++;
            } else if (c.value == '0' && clk == '1') {
                falls++;
            }
            clk = c.value;
        } else if (c.signal == "DIO") {
            dio = c.value;
        } else if (c.signal == "sample" && c.value == '1') {
            EXPECT_EQ(clk, '0') << "samples are taken with the clock low";
            fallsAtSample.push_back(falls);
            levels.push_back(dio == '1');
        }
    }
    EXPECT_TRUE(ended) << "chip select stays low for the whole read, then rises";
    EXPECT_EQ(rises, 19);
    // The first copy after the falling edges of pulses 4 to 11; the second
    // starts with B0 again before pulse 12, then after pulses 12 to 18.
    std::vector<int> expectedFalls = {4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_EQ(fallsAtSample, expectedFalls);
    EXPECT_EQ(levels, (std::vector<int>{1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1}));
}

TEST_F(Voltmeter, TraceDrawsAsAnSvgOfOneConversion)
{
    std::string vcd = dir_ + "/wires.vcd";
    ASSERT_EQ(run({"--code", "178", "--cycles", "1", "--trace", vcd}).status, 130);
    Result svg = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", vcd}));
    unlink(vcd.c_str());
    EXPECT_EQ(svg.status, 0);
    EXPECT_EQ(svg.out.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.out.find("19 clock pulses, 16 samples, code 178"), std::string::npos);
    for (const char *label : {"start", "SGL/DIF", "ODD/SIGN", "B7=1", "B0=0"}) {
        EXPECT_NE(svg.out.find(label), std::string::npos) << label;
    }
    Result notATrace = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", "/etc/hostname"}));
    EXPECT_EQ(notATrace.status, 2);
}

// A read stalled for 10 s (or for a day, in a trace made by hand): the stall
// is drawn as a break in the time axis, the ticks chosen for what is drawn to
// scale, and the picture is no larger than an ordinary read's.
TEST_F(Voltmeter, TraceSvgOfALongStallDrawsItAsABreak)
{
    std::string vcd = dir_ + "/stall.vcd";
    ASSERT_EQ(run({"--code", "100", "--cycles", "1", "--fault", "pause-in-read=1:10000000",
                   "--trace", vcd})
                  .status,
              130);
    Result svg = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", vcd}));
    unlink(vcd.c_str());
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_NE(svg.out.find("19 clock pulses, 16 samples"), std::string::npos);
    EXPECT_NE(svg.out.find("// 10.000 s //"), std::string::npos);
    EXPECT_LT(svg.out.size(), 20000u);

    std::string day = dir_ + "/day.vcd";
    std::string text = "$var wire 1 ! CS $end\n$var wire 1 \" CLK $end\n#0\n1!\n0\"\n#1000\n0!\n";
    for (int pulse = 0; pulse < 19; pulse++) {
        uint64_t t = 3000 + pulse * 4000ull + (pulse >= 10 ? 86400000000000ull : 0);
        text += "#" + std::to_string(t) + "\n1\"\n#" + std::to_string(t + 2000) + "\n0\"\n";
    }
    text += "#86400000090000\n1!\n";
    FILE *f = fopen(day.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    Result drawn = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", day}));
    unlink(day.c_str());
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("// 86400.000 s //"), std::string::npos);
    EXPECT_LT(drawn.out.size(), 20000u);
}

struct BadUse {
    const char *name;
    std::vector<std::string> args;
    const char *says;
};

void PrintTo(const BadUse &c, std::ostream *os)
{
    *os << c.name;
}


class BoardToolErrors : public ::testing::TestWithParam<BadUse> {};

TEST_P(BoardToolErrors, BadUseGetsAClearMessageAndStatus2)
{
    std::vector<std::string> args = onTarget({BOARD_TOOL_PATH});
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    Result r = runCommand(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardToolErrors,
    ::testing::Values(
        BadUse{"NoCommand", {}, "say run, show, trace, decode or sweep"},
        BadUse{"UnknownCommand", {"walk"}, "unknown command 'walk'"},
        BadUse{"NoProgram", {"run", "--code", "3"}, "needs the program"},
        BadUse{"UnknownOption", {"run", "--colour", "red", "--", "/bin/true"}, "unknown option"},
        BadUse{"CodeOutOfRange", {"run", "--code", "256", "--", "/bin/true"}, "0 to 255"},
        BadUse{"VoltsNotANumber", {"run", "--volts", "3V", "--", "/bin/true"}, "0 to 5"},
        BadUse{"BadClock", {"run", "--clock", "fast", "--", "/bin/true"}, "virtual or real"},
        BadUse{"UnknownFault", {"run", "--fault", "smoke", "--", "/bin/true"}, "unknown fault"},
        BadUse{"BitErrorRateAboveOne", {"run", "--fault", "bit-errors=2", "--", "/bin/true"},
               "probability from 0 to 1"},
        BadUse{"PauseWithoutMicroseconds", {"run", "--fault", "pause-in-read=3", "--", "/bin/true"},
               "pause-in-read=K:US"},
        BadUse{"GlitchWithAnAmount", {"run", "--fault", "display-glitch=3:4", "--", "/bin/true"},
               "display-glitch=K"},
        BadUse{"NakBurstAtConversionZero", {"run", "--fault", "nak-burst=0:4", "--", "/bin/true"},
               "nak-burst=K:N"},
        BadUse{"BadReadWithoutNumber", {"run", "--fault", "bad-read=x", "--", "/bin/true"},
               "bad-read=K"},
        BadUse{"ExpanderAddressNoPcf8574Has",
               {"run", "--fault", "expander-address=0x28", "--", "/bin/true"},
               "0x20 to 0x27 or 0x38 to 0x3F, not '0x28'"},
        BadUse{"ExpanderAddressWithoutValue", {"run", "--fault", "expander-address", "--", "/bin/true"},
               "expander-address=A takes an address"},
        BadUse{"NoLcdWithAValue", {"run", "--fault", "no-lcd=1", "--", "/bin/true"},
               "--fault no-lcd takes no value"},
        BadUse{"MissingValue", {"run", "--cycles", "--", "/bin/true"}, "needs a value"},
        BadUse{"StateDirectoryMissing",
               {"run", "--state", "/nonexistent-dir/board", "--", "/bin/true"},
               "cannot open board state"},
        BadUse{"ShowMissingFile", {"show", "/nonexistent-dir/board"}, "cannot open"},
        BadUse{"ShowNotAStateFile", {"show", "/etc/hostname"}, "not a board state file"}),
    [](const ::testing::TestParamInfo<BadUse> &info) { return info.param.name; });

TEST(BoardTool, HelpDescribesEveryFaultAndExitsZero)
{
    Result r = runCommand(onTarget({BOARD_TOOL_PATH, "run", "--help"}));
    EXPECT_EQ(r.status, 0);
    for (const char *fault : {"no-gpio", "no-display", "expander-address=A", "no-lcd",
                              "converter-off", "bad-read=K", "stuck-low", "stuck-high",
                              "bit-errors=RATE[:SEED]", "pause-in-read=K:US",
                              "display-power-cycle=K[:MS]", "display-glitch=K", "nak-burst=K:N",
                              "kill-in-read=K"}) {
        EXPECT_NE(r.out.find(fault), std::string::npos) << fault;
    }
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "show", "--help"})).status, 0);
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "--help"})).status, 0);
}

TEST(BoardTool, SweepDrawsTheAccuracyOverEveryStep)
{
    char path[] = "/tmp/voltmeter-accuracy-XXXXXX";
    close(mkstemp(path));
    Result r = runCommand(onTarget({BOARD_TOOL_PATH, "sweep", "--svg", path}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(path);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("viewBox="), std::string::npos);
    EXPECT_NE(svg.find("over all 256 steps"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(BoardTool, ExitStatusIsTheProgramsOwn)
{
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "run", "--", "/bin/sh", "-c", "exit 7"})).status, 7);
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "run", "--", "/bin/sh", "-c", "kill -TERM $$"})).status,
              143);
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "run", "--", "/nonexistent/program"})).status, 127);
}

// The board tool under careless and hostile use: each case sets up files in
// a scratch folder (DIR in the words), runs the tool, and checks its status,
// what it says, and that nothing was lost or overwritten.
struct Misuse {
    const char *name;
    const char *setup;            // sh commands run in DIR first
    std::vector<std::string> args; // the tool's words; DIR and VOLTMETER replaced
    int status;
    const char *says;             // a part of standard error
    const char *after;            // sh commands in DIR that must then succeed
};

void PrintTo(const Misuse &c, std::ostream *os)
{
    *os << c.name;
}

class BoardToolMisuse : public Voltmeter, public ::testing::WithParamInterface<Misuse> {
protected:
    int sh(const std::string &commands)
    {
        return runCommand({"sh", "-c", "cd '" + dir_ + "' && " + commands}).status;
    }
    std::string expand(const std::string &word)
    {
        std::string w = word;
        for (size_t at; (at = w.find("DIR")) != std::string::npos;) {
            w.replace(at, 3, dir_);
        }
        if (w == "VOLTMETER") {
            w = VOLTMETER_PATH;
        }
        return w;
    }
    void TearDown() override
    {
        sh("rm -rf ./* 2>/dev/null; true");
        Voltmeter::TearDown();
    }
};

TEST_P(BoardToolMisuse, IsRefusedOrSurvivedWithTheCauseAndNothingLost)
{
    const Misuse &c = GetParam();
    // The set-up's words, each executable behind the emulator in a cross build.
    auto words = [](const std::vector<std::string> &list) {
        std::string joined;
        for (const std::string &w : list) {
            joined += (joined.empty() ? "" : " ") + w;
        }
        return joined;
    };
    std::string setup = std::string(c.setup);
    for (size_t at; (at = setup.find("TOOL")) != std::string::npos;) {
        setup.replace(at, 4, words(onTarget({BOARD_TOOL_PATH})) + " run --clock virtual --code 9 "
                             "--cycles 1 --no-draw");
    }
    for (size_t at; (at = setup.find("VOLTMETER")) != std::string::npos;) {
        setup.replace(at, 9, words(onTarget({VOLTMETER_PATH})));
    }
    ASSERT_EQ(sh(setup), 0) << setup;
    std::vector<std::string> args = onTarget({BOARD_TOOL_PATH});
    for (const std::string &word : c.args) {
        std::string w = expand(word);
        if (w == VOLTMETER_PATH) {
            for (const std::string &part : onTarget({VOLTMETER_PATH})) {
                args.push_back(part);
            }
        } else {
            args.push_back(w);
        }
    }
    Result r = runCommand(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    if (c.after[0] != '\0') {
        std::string after = c.after;
        for (size_t at; (at = after.find("SHOW")) != std::string::npos;) {
            std::string tool;
            for (const std::string &w : onTarget({BOARD_TOOL_PATH})) {
                tool += w + " ";
            }
            after.replace(at, 4, tool + "show --rows");
        }
        EXPECT_EQ(sh(after), 0) << after;
    }
}

// A line of the kernel's i2c_write tracepoint at time T, into DIR/t.
#define I2C_LINE(T) \
    "echo '  voltmeter-97  [000] .....  " T ": i2c_write: i2c-1 #0 a=027 f=0000 l=1 [08]' > t"
#define I2C_LINE_MORE(T) \
    "echo '  voltmeter-97  [000] .....  " T ": i2c_write: i2c-1 #0 a=027 f=0000 l=1 [08]' >> t"

const std::vector<std::string> RUN = {"run", "--clock", "virtual", "--code", "200", "--no-draw",
                                      "--cycles", "3"};

std::vector<std::string> runWith(std::vector<std::string> options,
                                 std::vector<std::string> program = {"--", "VOLTMETER"})
{
    std::vector<std::string> words = RUN;
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), program.begin(), program.end());
    return words;
}

// n faults of one kind, at conversions 1 to n.
std::vector<std::string> manyFaults(const char *kind, int n)
{
    std::vector<std::string> options;
    for (int k = 1; k <= n; k++) {
        options.push_back("--fault");
        options.push_back(std::string(kind) + "=" + std::to_string(k));
    }
    return runWith(options);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardToolMisuse,
    ::testing::Values(
        // More options than one environment variable carries to the program:
        // bad use, with the limit; fewer run.
        Misuse{"MoreFaultsThanReachTheProgram", "true", manyFaults("kill-in-read", 6000), 2,
               "more than the 131072 that can reach the program (6000 --fault options given): "
               "give fewer faults",
               ""},
        Misuse{"ThousandsOfFaultsRun", "true", manyFaults("bad-read", 3000), 130, "", ""},
        Misuse{"TraceIsTheStateFile", "true", runWith({"--state", "DIR/x", "--trace", "DIR/x"}), 2,
               "--trace and --state name the same file", "test ! -e x"},
        Misuse{"TraceNamesAnExistingStateFile", "TOOL --state s -- VOLTMETER >/dev/null; test -s s",
               runWith({"--trace", "DIR/s"}), 2, "holds a board state", "SHOW s >/dev/null"},
        Misuse{"TraceThroughASymbolicLink", "echo keep > keep.vcd && ln -s keep.vcd link.vcd",
               runWith({"--trace", "DIR/link.vcd"}), 2, "is a symbolic link",
               "test \"$(cat keep.vcd)\" = keep"},
        Misuse{"TraceWhenTheProgramCannotRun", "echo keep > keep.vcd",
               runWith({"--trace", "DIR/keep.vcd"}, {"--", "/no/such/program"}), 127,
               "cannot run /no/such/program", "test \"$(cat keep.vcd)\" = keep"},
        Misuse{"StateThroughASymbolicLink", "TOOL --state real -- VOLTMETER >/dev/null; ln -s real link",
               runWith({"--state", "DIR/link"}), 2, "is a symbolic link", "SHOW real >/dev/null"},
        Misuse{"TraceToDevFull", "true", runWith({"--trace", "/dev/full"}), 2,
               "is not a regular file (a device)", ""},
        Misuse{"TraceToAFifo", "mkfifo fifo", runWith({"--trace", "DIR/fifo"}), 2,
               "is not a regular file (a FIFO)", ""},
        Misuse{"ShowAFifo", "mkfifo fifo", {"show", "DIR/fifo"}, 2, "is a FIFO", ""},
        Misuse{"ShowADirectory", "mkdir d", {"show", "DIR/d"}, 2, "is a directory", ""},
        Misuse{"ShowADevice", "true", {"show", "/dev/zero"}, 2, "is a character device", ""},
        Misuse{"ShowAnEmptyFileAsRunWouldTakeIt", ": > empty", {"show", "--rows", "DIR/empty"}, 0,
               "", ""},
        Misuse{"CorruptStateBehindAValidHeader",
               "TOOL --state s -- VOLTMETER >/dev/null; size=$(wc -c < s) && "
               "head -c 24 s > t && head -c $((size - 24)) /dev/urandom >> t && mv t s",
               runWith({"--state", "DIR/s"}), 2, "is corrupt", "! SHOW s 2>/dev/null"},
        Misuse{"TwoInputsAtOnce", "true", runWith({"--volts", "3"}), 2,
               "give one of them", ""},
        Misuse{"OptionGivenTwice", "true", runWith({"--clock", "real", "--clock", "virtual"}), 2,
               "is given more than once", ""},
        Misuse{"ShowRowsAndStats", "true", {"show", "--rows", "--stats", "DIR/s"}, 2,
               "give one of them", ""},
        Misuse{"HexadecimalVolts", "true", runWith({"--volts", "0x1p1"}), 2, "0 to 5", ""},
        Misuse{"VoltsWithABlank", "true", runWith({"--volts", " 2"}), 2, "0 to 5", ""},
        Misuse{"SweepShorterThanItsMinimum", "true", runWith({"--sweep=0.0001"}), 2,
               "0.001 to 1000000", ""},
        Misuse{"SweepLongerThanItsMaximum", "true", runWith({"--sweep=18446744073"}), 2,
               "in seconds, 0.001 to 1000000, not '18446744073'", ""},
        Misuse{"NoCommand", "true", {}, 2, "say run, show, trace, decode or sweep", ""},
        Misuse{"HelpAsACommand", "true", {"help"}, 0, "", ""},
        Misuse{"UnknownCommand", "true", {"draw"}, 2,
               "unknown command 'draw'; say run, show, trace, decode or sweep", ""},
        Misuse{"TraceWithABadTimestamp",
               "TOOL --trace t.vcd -- VOLTMETER >/dev/null; sed -i '0,/^#[0-9]/s//#abc\\n&/' t.vcd",
               {"trace", "--svg", "DIR/t.vcd"}, 2, "bad timestamp '#abc'", ""},
        // A read that ends at a time no board reaches, and one whose times
        // run backwards: refused, not drawn for ever.
        Misuse{"TraceSvgOfAnAbsurdTime",
               "printf '$timescale 1 ns $end\\n$var wire 1 ! CS $end\\n$var wire 1 \" CLK $end\\n"
               "#0\\n1!\\n0\"\\n#1\\n0!\\n#9000000000000000000\\n1!\\n' > t.vcd",
               {"trace", "--svg", "DIR/t.vcd"}, 2,
               "line 9 has the time '#9000000000000000000', past what a trace of the board can hold",
               ""},
        Misuse{"TraceSvgOfAReadWithoutEnd",
               "awk 'BEGIN { print \"$var wire 1 ! CS $end\"; print \"$var wire 1 \\\" CLK $end\"; "
               "print \"#0\"; print \"1!\"; print \"#1\"; print \"0!\"; "
               "for (t = 2; t < 100010; t++) { print \"#\" t; print (t % 2) \"\\\"\" } }' > t.vcd",
               {"trace", "--svg", "DIR/t.vcd"}, 2,
               "has more than 100000 changes of the converter's wires before its first read ends", ""},
        Misuse{"TraceSvgOfTimesRunningBackwards",
               "printf '$var wire 1 ! CS $end\\n$var wire 1 \" CLK $end\\n#5\\n1!\\n#4\\n0!\\n' > t.vcd",
               {"trace", "--svg", "DIR/t.vcd"}, 2, "line 5 is earlier than the time before it", ""},
        Misuse{"TraceWithATimestampOutOfRange",
               "TOOL --trace t.vcd -- VOLTMETER >/dev/null; sed -i '0,/^#[0-9]/s//#1e999\\n&/' t.vcd",
               {"trace", "--svg", "DIR/t.vcd"}, 2, "bad timestamp '#1e999'", ""},
        // The picture of the sweep is written as the trace is: never through a
        // link, never over a board state.
        Misuse{"SweepThroughASymbolicLink", "echo keep > keep && ln -s keep link.svg",
               {"sweep", "--svg", "DIR/link.svg"}, 2, "is a symbolic link", "test \"$(cat keep)\" = keep"},
        Misuse{"SweepOverABoardState", "TOOL --state s -- VOLTMETER >/dev/null; test -s s",
               {"sweep", "--svg", "DIR/s"}, 2, "holds a board state", "SHOW s >/dev/null"},
        Misuse{"SweepToADirectory", "mkdir d", {"sweep", "--svg", "DIR/d"}, 2,
               "is not a regular file (a directory)", ""},
        // Neither file there yet, the same name written two ways.
        Misuse{"TraceIsAStateNotMadeYet", "true", runWith({"--state", "DIR/s1", "--trace", "DIR/./s1"}),
               2, "--trace and --state name the same file", "test ! -e s1"},
        // Inputs that are not regular files are refused, not read for ever.
        Misuse{"DecodeADevice", "true", {"decode", "--i2c-trace", "/dev/zero"}, 2,
               "is not a regular file (a device)", ""},
        Misuse{"DecodeAFifo", "mkfifo fifo", {"decode", "--i2c-trace", "DIR/fifo"}, 2,
               "is not a regular file (a FIFO)", ""},
        Misuse{"DecodeADirectory", "mkdir d", {"decode", "--i2c-trace", "DIR/d"}, 2,
               "is not a regular file (a directory)", ""},
        Misuse{"TraceSvgOfADevice", "true", {"trace", "--svg", "/dev/zero"}, 2,
               "is not a regular file (a device)", ""},
        Misuse{"TraceSvgOfAFifo", "mkfifo fifo", {"trace", "--svg", "DIR/fifo"}, 2,
               "is not a regular file (a FIFO)", ""},
        // The kernel's trace with times that cannot be.
        Misuse{"DecodeANanTimestamp", I2C_LINE("nan"), {"decode", "--i2c-trace", "DIR/t"}, 2,
               "line 1 has a bad timestamp", ""},
        Misuse{"DecodeAnInfiniteTimestamp", I2C_LINE("inf"), {"decode", "--i2c-trace", "DIR/t"}, 2,
               "line 1 has a bad timestamp", ""},
        Misuse{"DecodeANegativeTimestamp", I2C_LINE("-1.000000"), {"decode", "--i2c-trace", "DIR/t"},
               2, "line 1 has a bad timestamp", ""},
        Misuse{"DecodeAHugeTimestamp", I2C_LINE("1e300"), {"decode", "--i2c-trace", "DIR/t"}, 2,
               "line 1 has a bad timestamp", ""},
        Misuse{"DecodeTimesRunningBackwards", I2C_LINE("5.000000") " && " I2C_LINE_MORE("4.000000"),
               {"decode", "--i2c-trace", "DIR/t"}, 2, "line 2 is earlier than the line before it", ""},
        Misuse{"DecodeNamesTheAddressInHexadecimal", I2C_LINE("1.000000"),
               {"decode", "--i2c-trace", "DIR/t", "--address", "27"}, 2,
               "no i2c_write to address 0x1B", ""}),
    [](const ::testing::TestParamInfo<Misuse> &info) { return info.param.name; });

// Another run holding the state gets a status of its own, not the 2 of bad use.
TEST_F(Voltmeter, StateInUseByAnotherRunHasItsOwnStatus)
{
    ASSERT_EQ(run({"--cycles", "1"}).status, 130);
    int fd = open(state_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    Result r = run({"--cycles", "1"});
    close(fd);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("is in use by another program on the board"), std::string::npos) << r.err;
}

// SIGTERM, SIGHUP and SIGINT to the tool reach the program; when the tool
// itself is killed, the program ends too; either way the next run works.
TEST_F(Voltmeter, SignalsToTheToolEndTheProgramAndTheNextRunWorks)
{
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        std::vector<std::string> args =
            onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "virtual", "--code",
                      "77", "--no-draw", "--"});
        for (const std::string &word : onTarget({VOLTMETER_PATH})) {
            args.push_back(word);
        }
        uint64_t before = readsSoFar();
        pid_t tool = 0;
        runCommand(args, &tool, false);
        bool looping = inItsLoop(before, 120);
        ASSERT_EQ(kill(tool, looping ? signal : SIGKILL), 0);
        ASSERT_TRUE(looping) << "the program never reached its loop";
        int status = 0;
        ASSERT_EQ(waitpid(tool, &status, 0), tool);
        if (signal != SIGKILL) {
            ASSERT_TRUE(WIFEXITED(status)) << signal;
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << "the program's end, passed on";
        }
        // Within a second the program is gone and the state free again.
        Result next;
        for (int i = 0; i < 20; i++) {
            next = run({"--code", "77", "--cycles", "1"});
            if (next.status != 3) {
                break;
            }
            usleep(50 * 1000);
        }
        EXPECT_EQ(next.status, 130) << "signal " << signal << ": " << next.err;
    }
}

// A file system that is full, and a state file cut short under a run: a
// clear message and status 4, never SIGBUS, and nothing half made left.
TEST_F(Voltmeter, FullFileSystemAndAStateCutShortAreSaid)
{
    std::string small = dir_ + "/small";
    mkdir(small.c_str(), 0755);
    if (runCommand({"mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", small}).status != 0) {
        rmdir(small.c_str());
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    runCommand({"dd", "if=/dev/zero", "of=" + small + "/fill", "bs=1k", "count=8"});
    std::vector<std::string> base =
        onTarget({BOARD_TOOL_PATH, "run", "--clock", "virtual", "--code", "9", "--no-draw"});
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--cycles", "1", "--state", small + "/s", "--"});
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        args.push_back(word);
    }
    Result r = runCommand(args);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_NE(access((small + "/s").c_str(), F_OK), 0) << "nothing half made is left";
    unlink((small + "/fill").c_str());
    args = base;
    args.insert(args.end(), {"--cycles", "300", "--trace", small + "/t.vcd", "--"});
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        args.push_back(word);
    }
    r = runCommand(args);
    EXPECT_EQ(r.status, 4);
    size_t said = r.err.find("cannot write trace");
    EXPECT_NE(said, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot write trace", said + 1), std::string::npos) << "said once: " << r.err;
    runCommand({"umount", small});
    rmdir(small.c_str());

    // Cut short while a run goes on (in real time, so that it is still on).
    std::vector<std::string> realTime =
        onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--code", "9", "--no-draw", "--"});
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        realTime.push_back(word);
    }
    uint64_t before = readsSoFar();
    pid_t tool = 0;
    runCommand(realTime, &tool, false);
    if (!inItsLoop(before, 120)) {
        kill(tool, SIGKILL);
        waitpid(tool, nullptr, 0);
        FAIL() << "the program never reached its loop";
    }
    ASSERT_EQ(truncate(state_.c_str(), 0), 0);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

// Started by hand with its output not on a terminal, the simulated build
// says where it runs and how to see it.
TEST(VoltmeterBuiltForTheBoard, StartedByHandWithoutATerminalSaysWhereItRuns)
{
    pid_t pid = 0;
    char errName[] = "/tmp/voltmeter-err-XXXXXX";
    int err = mkstemp(errName);
    pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        unsetenv("VOLTMETER_BOARD_OPTIONS");
        execWords(onTarget({VOLTMETER_PATH}));
    }
    // Until it has said where it runs (two minutes at the most).
    std::string said;
    for (int i = 0; i < 2400 && said.find("voltmeter-board run --") == std::string::npos; i++) {
        usleep(50 * 1000);
        lseek(err, 0, SEEK_SET);
        said = slurp(err);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(err);
    unlink(errName);
    EXPECT_NE(said.find("runs on a simulated board in memory"), std::string::npos) << said;
    EXPECT_NE(said.find("voltmeter-board run --"), std::string::npos) << said;
}

// The trace as Debian's sigrok-cli reads it: its SPI decoder finds the code
// of a read (the answer signal as chip select), its I2C decoder the writes
// to 0x27 from SCL and SDA.
TEST_F(Voltmeter, TraceDecodesInSigrok)
{
    if (runCommand({"sh", "-c", "command -v sigrok-cli"}).status != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed";
    }
    std::string vcd = dir_ + "/wires.vcd";
    ASSERT_EQ(run({"--code", "178", "--cycles", "1", "--trace", vcd}).status, 130);
    Result spi = runCommand({"sigrok-cli", "-I", "vcd:downsample=50", "-i", vcd, "-P",
                             "spi:clk=CLK:miso=DIO:cs=answer:cpol=0:cpha=0", "-A", "spi=miso-data"});
    Result i2c = runCommand({"sigrok-cli", "-I", "vcd:downsample=50", "-i", vcd, "-P",
                             "i2c:scl=SCL:sda=SDA", "-A", "i2c=address-write:data-write"});
    unlink(vcd.c_str());
    EXPECT_EQ(spi.status, 0) << spi.err;
    EXPECT_EQ(spi.out.rfind("spi-1: B2\n", 0), 0u) << spi.out; // 178
    EXPECT_EQ(i2c.status, 0) << i2c.err;
    EXPECT_NE(i2c.out.find("i2c-1: Address write: 27\n"), std::string::npos) << i2c.out;
    EXPECT_NE(i2c.out.find("i2c-1: Data write: "), std::string::npos) << i2c.out;
    EXPECT_EQ(i2c.out.find("Address write: 3"), std::string::npos) << "only 0x27 is written";

    // Each transaction's bytes one by one, and what they carry to the
    // display: on NXP's part one write call is one transaction, so the
    // caption's characters are the nibbles of one transaction, latched
    // where E falls (port bit 2) with RS (bit 0) high.
    std::vector<std::vector<unsigned>> transactions;
    std::istringstream lines(i2c.out);
    for (std::string line; std::getline(lines, line);) {
        unsigned byte = 0;
        if (line == "i2c-1: Address write: 27") {
            transactions.emplace_back();
        } else if (sscanf(line.c_str(), "i2c-1: Data write: %x", &byte) == 1 && !transactions.empty()) {
            transactions.back().push_back(byte);
        }
    }
    std::string caption;
    for (const std::vector<unsigned> &bytes : transactions) {
        std::string text;
        int high = -1;
        for (size_t k = 1; k < bytes.size(); k++) {
            bool fell = (bytes[k - 1] & 0x04) != 0 && (bytes[k] & 0x04) == 0;
            if (!fell || (bytes[k] & 0x01) == 0) {
                continue;
            }
            if (high < 0) {
                high = static_cast<int>(bytes[k] >> 4);
            } else {
                text += static_cast<char>(high << 4 | static_cast<int>(bytes[k] >> 4));
                high = -1;
            }
        }
        if (text.find("ADC0832 DVM 5V") != std::string::npos) {
            caption = text;
            EXPECT_GE(bytes.size(), 14u * 4) << "the caption in one transaction";
        }
    }
    EXPECT_EQ(caption, "ADC0832 DVM 5V") << i2c.out.substr(0, 2000);
}

// In a terminal the arrow keys turn the input as a knob would (a step; with
// Shift, 0.5 V), and the terminal is as it was when the run ends.
TEST_F(Voltmeter, ArrowKeysTurnTheInputLikeAKnobAndTheTerminalIsRestored)
{
    int terminal = -1;
    std::vector<std::string> words =
        onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "virtual", "--code", "100",
                  "--cycles", "20000", "--"});
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        words.push_back(word);
    }
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execWords(words);
    }
    // The terminal's own end, held open so that its mode can be read after
    // the run.
    int own = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(own, 0);
    std::string seen;
    char buffer[4096];
    bool sent = false;
    int status = 0;
    bool ended = false;
    for (int waits = 0; !ended && waits < 2400; waits++) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            continue;
        }
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) {
            break; // the run ended: the terminal is closed
        }
        seen.append(buffer, static_cast<size_t>(n));
        if (!sent && seen.find("Press [Ctrl+C] to end") != std::string::npos) {
            // Two steps up, then half a volt up: from code 100 to 127.6 steps.
            const char keys[] = "\x1b[A\x1b[A\x1b[1;2A";
            ASSERT_EQ(write(terminal, keys, sizeof keys - 1), static_cast<ssize_t>(sizeof keys - 1));
            sent = true;
        }
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    termios after {};
    ASSERT_EQ(tcgetattr(own, &after), 0);
    close(own);
    close(terminal);
    ASSERT_TRUE(sent) << seen;
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 130);
    EXPECT_EQ(rows(), "Voltage: 2.51 V \n" + CAPTION + "\n");
    EXPECT_NE(after.c_lflag & ICANON, 0u) << "line editing back on";
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "echo back on";
}

// The tool on a terminal of its own until the banner shows, then `act` on
// it; returns the terminal's mode once the run has ended and the status.
struct TerminalRun {
    bool bannerSeen = false;
    bool ended = false;
    int status = 0;
    termios after{};
    std::string seen; // what the terminal showed
};

TerminalRun runInTerminal(const std::vector<std::string> &words, void (*act)(pid_t))
{
    TerminalRun run;
    int terminal = -1;
    pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty";
        return run;
    }
    if (pid == 0) {
        execWords(words);
    }
    int own = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    std::string seen;
    char buffer[4096];
    for (int waits = 0; !run.ended && waits < 2400; waits++) {
        run.ended = waitpid(pid, &run.status, WNOHANG) == pid;
        pollfd p{terminal, POLLIN, 0};
        if (run.ended || poll(&p, 1, 50) <= 0) {
            continue;
        }
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        seen.append(buffer, static_cast<size_t>(n));
        if (!run.bannerSeen && seen.find("Press [Ctrl+C] to end") != std::string::npos) {
            run.bannerSeen = true;
            act(pid);
        }
    }
    if (!run.ended) {
        run.ended = waitpid(pid, &run.status, WNOHANG) == pid;
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &run.status, 0);
    }
    tcgetattr(own, &run.after);
    close(own);
    close(terminal);
    run.seen = seen;
    return run;
}

// The display drawn in the terminal: in a box redrawn in place, or on a dumb
// terminal as plain lines with no escape sequence.
struct TermCase {
    const char *name;
    std::vector<std::string> env; // words for env(1)
    bool plain;
};

void PrintTo(const TermCase &c, std::ostream *os)
{
    *os << c.name;
}

class DisplayInATerminal : public Voltmeter, public ::testing::WithParamInterface<TermCase> {};

TEST_P(DisplayInATerminal, IsDrawnAsTheTerminalCan)
{
    const TermCase &c = GetParam();
    std::vector<std::string> words = {"env"};
    words.insert(words.end(), c.env.begin(), c.env.end());
    for (const std::string &word :
         onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "virtual", "--code", "100",
                   "--cycles", "3", "--"})) {
        words.push_back(word);
    }
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        words.push_back(word);
    }
    TerminalRun r = runInTerminal(words, [](pid_t) {});
    ASSERT_TRUE(r.ended && WIFEXITED(r.status) && WEXITSTATUS(r.status) == 130) << r.seen;
    if (c.plain) {
        EXPECT_EQ(r.seen.find('\x1b'), std::string::npos) << r.seen;
        EXPECT_NE(r.seen.find("  |Voltage: 1.96 V |\r\n  | ADC0832 DVM 5V | backlight on\r\n"),
                  std::string::npos)
            << r.seen;
    } else {
        EXPECT_NE(r.seen.find("\x1b[30;42mVoltage: 1.96 V \x1b[0m"), std::string::npos) << r.seen;
        EXPECT_NE(r.seen.find("\u2518 backlight on"), std::string::npos) << r.seen;
    }
}

INSTANTIATE_TEST_SUITE_P(Terms, DisplayInATerminal,
                         ::testing::Values(TermCase{"Dumb", {"TERM=dumb"}, true},
                                           TermCase{"Empty", {"TERM="}, true},
                                           TermCase{"Unset", {"-u", "TERM"}, true},
                                           TermCase{"Xterm", {"TERM=xterm-256color"}, false}),
                         [](const ::testing::TestParamInfo<TermCase> &info) {
                             return std::string(info.param.name);
                         });

// A signal that ends the tool while it holds the keys: the terminal is put
// back as it was, and the tool ends by that signal.
class TerminalAfterASignal : public Voltmeter, public ::testing::WithParamInterface<int> {};

TEST_P(TerminalAfterASignal, IsRestoredAndTheToolEndsByIt)
{
    static int signal;
    signal = GetParam();
    std::vector<std::string> words = onTarget(
        {BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "real", "--code", "100", "--"});
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        words.push_back(word);
    }
    TerminalRun r = runInTerminal(words, [](pid_t pid) { kill(pid, signal); });
    ASSERT_TRUE(r.bannerSeen);
    EXPECT_TRUE(r.ended && WIFSIGNALED(r.status) && WTERMSIG(r.status) == signal) << r.status;
    EXPECT_NE(r.after.c_lflag & ICANON, 0u) << "line editing back on";
    EXPECT_NE(r.after.c_lflag & ECHO, 0u) << "echo back on";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalAfterASignal, ::testing::Values(SIGUSR1, SIGALRM, SIGSEGV),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// `voltmeter-board run ... &` from an interactive shell: a job in the
// background leaves the terminal's mode and keys alone, and is not stopped.
TEST_F(Voltmeter, RunInTheBackgroundOfATerminalIsNotStopped)
{
    std::vector<std::string> words =
        onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "virtual", "--code", "100",
                  "--cycles", "3", "--"});
    for (const std::string &word : onTarget({VOLTMETER_PATH})) {
        words.push_back(word);
    }
    int terminal = -1;
    pid_t shell = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        // As a shell starts a job with &: a process group of its own, not
        // the terminal's foreground one.
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            execWords(words);
        }
        setpgid(job, job);
        int status = 0;
        waitpid(job, &status, WUNTRACED);
        if (WIFSTOPPED(status)) {
            kill(job, SIGKILL);
            _exit(99);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
    }
    int status = 0;
    for (int waits = 0; waits < 300 && waitpid(shell, &status, WNOHANG) != shell; waits++) {
        char buffer[4096];
        pollfd p{terminal, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read(terminal, buffer, sizeof buffer) <= 0) {
            waitpid(shell, &status, 0);
            break;
        }
    }
    close(terminal);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 99) << "the job was stopped";
    EXPECT_EQ(WEXITSTATUS(status), 130);
}

// Started with standard output or error closed, neither the tool nor the
// program puts the board's state or trace on that descriptor: the state
// stays a board's, and the trace holds nothing of the program's output.
struct ClosedStream {
    const char *name;
    const char *redirection; // for sh
    const char *program;
};

void PrintTo(const ClosedStream &c, std::ostream *os)
{
    *os << c.name;
}

class WithAStreamClosed : public Voltmeter, public ::testing::WithParamInterface<ClosedStream> {};

TEST_P(WithAStreamClosed, TheBoardsFilesStayTheBoards)
{
    const ClosedStream &c = GetParam();
    std::string trace = dir_ + "/wires.vcd";
    std::vector<std::string> words = {"sh", "-c", std::string("exec \"$@\" ") + c.redirection,
                                      "sh"};
    for (const std::string &w : onBoard({"--state", state_, "--code", "100", "--cycles", "2",
                                         "--trace", trace},
                                        c.program, {"--reads", "2"})) {
        words.push_back(w);
    }
    if (std::string(c.program) == VOLTMETER_PATH) {
        words.pop_back(); // the voltmeter takes no arguments: none are needed
        words.pop_back();
    }
    runCommand(words);
    Result shown = show("--stats");
    EXPECT_EQ(shown.status, 0) << shown.err;
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(trace.c_str());
    EXPECT_EQ(text.rfind("$comment voltmeter board", 0), 0u) << text.substr(0, 80);
    for (const char *said : {"Raspberry", "ok   ", "FAIL ", "Working"}) {
        EXPECT_EQ(text.find(said), std::string::npos) << said;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithAStreamClosed,
    ::testing::Values(ClosedStream{"VoltmeterWithoutStdout", ">&-", VOLTMETER_PATH},
                      ClosedStream{"VoltmeterWithoutStderr", "2>&-", VOLTMETER_PATH},
                      ClosedStream{"VoltmeterWithoutEither", ">&- 2>&-", VOLTMETER_PATH},
                      ClosedStream{"CheckWithoutStdout", ">&-", CHECK_PATH}),
    [](const ::testing::TestParamInfo<ClosedStream> &info) { return std::string(info.param.name); });

// A report that cannot be written (here to a full disk) is not a success:
// each command says so on standard error and ends with a status of its own.
struct LostOutput {
    const char *name;
    std::vector<std::string> words; // after the tool; STATE, TRACE, I2C replaced
    int status;
    const char *says;
};

void PrintTo(const LostOutput &c, std::ostream *os)
{
    *os << c.name;
}

class OutputToAFullDisk : public Voltmeter, public ::testing::WithParamInterface<LostOutput> {};

TEST_P(OutputToAFullDisk, IsAFailureWithItsOwnStatus)
{
    const LostOutput &c = GetParam();
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    std::string trace = dir_ + "/wires.vcd", i2c = dir_ + "/i2c.txt";
    ASSERT_EQ(run({"--code", "100", "--cycles", "1", "--trace", trace}).status, 130);
    {
        std::ofstream out(i2c);
        out << "  voltmeter-97  [000] .....  1.000000: i2c_write: i2c-1 #0 a=027 f=0000 l=1 [08]\n";
    }
    std::vector<std::string> words = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
    std::vector<std::string> command =
        c.words[0] == "check" ? onBoard({}, CHECK_PATH, {"--reads", "2"}) : onTarget({BOARD_TOOL_PATH});
    if (c.words[0] != "check") {
        for (const std::string &w : c.words) {
            command.push_back(w == "STATE" ? state_ : w == "TRACE" ? trace : w == "I2C" ? i2c : w);
        }
    }
    words.insert(words.end(), command.begin(), command.end());
    Result r = runCommand(words);
    unlink(trace.c_str());
    unlink(i2c.c_str());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OutputToAFullDisk,
    ::testing::Values(
        LostOutput{"Show", {"show", "STATE"}, 5, "voltmeter-board: cannot write to standard output"},
        LostOutput{"ShowRows", {"show", "--rows", "STATE"}, 5, "cannot write to standard output"},
        LostOutput{"ShowStats", {"show", "--stats", "STATE"}, 5, "cannot write to standard output"},
        LostOutput{"TraceSvg", {"trace", "--svg", "TRACE"}, 5, "cannot write to standard output"},
        LostOutput{"Decode", {"decode", "--i2c-trace", "I2C"}, 5, "cannot write to standard output"},
        LostOutput{"Check", {"check"}, 3,
                   "voltmeter-check: the report could not be written to standard output"}),
    [](const ::testing::TestParamInfo<LostOutput> &info) { return std::string(info.param.name); });

} // namespace
