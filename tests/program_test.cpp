// The voltmeter as a process on the simulated board, and on the Linux back
// end behind a fake kernel: what it shows and says, and how it ends.
#include "voltmeter_fixture.h"

namespace {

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

} // namespace
