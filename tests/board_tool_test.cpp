// The board tool as a careless or hostile user meets it: bad options, odd
// files, signals, a state in use, a full file system.
#include "voltmeter_fixture.h"

namespace {

// One refused command line. The same three checks serve each case: status 2, nothing on standard
// output, and the wanted words somewhere on standard error.
struct BadUse {
    const char *name;
    // The words after the tool's own path; an empty list runs the tool with no command at all.
    std::vector<std::string> args;
    // Only a part of the message, so the rest of its wording can change without touching the
    // table.
    const char *says;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadUse. Without it a failing case would be printed as raw bytes.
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
    // Errors belong on standard error alone, so that a script reading the tool's output never
    // takes a message for a result.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
}

// Where a program is given it is /bin/true, which exits with 0, so a status of 2 can only come
// from the tool. In MissingValue the word after --cycles is the separator "--", which must count
// as a missing value and not be taken as the number of cycles.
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
    // The words are searched for with their value forms, such as "bad-read=K", so the help has to
    // show how each fault is written and not just its name. A new fault needs its form added here
    // to be covered.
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
    // mkstemp makes the file as well as the name, so the sweep has to accept an empty file that is
    // already there. The descriptor isn't needed, as the tool opens the path itself.
    close(mkstemp(path));
    Result r = runCommand(onTarget({BOARD_TOOL_PATH, "sweep", "--svg", path}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(path);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    unlink(path);
    // rfind with position 0 can match only at the very start, so this asks that the file begins
    // with the svg element, with nothing ahead of it.
    EXPECT_EQ(svg.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.find("viewBox="), std::string::npos);
    EXPECT_NE(svg.find("over all 256 steps"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

TEST(BoardTool, ExitStatusIsTheProgramsOwn)
{
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "run", "--", "/bin/sh", "-c", "exit 7"})).status, 7);
    // The shell kills itself with SIGTERM, signal 15, and the tool reports that the way shells do:
    // 128 + 15 = 143.
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "run", "--", "/bin/sh", "-c", "kill -TERM $$"})).status,
              143);
    // 127 is the shells' status for a command that can't be found, which keeps it apart from the
    // tool's own 2 for bad use.
    EXPECT_EQ(runCommand(onTarget({BOARD_TOOL_PATH, "run", "--", "/nonexistent/program"})).status, 127);
}

// The board tool under careless and hostile use: each case sets up files in
// a scratch folder (DIR in the words), runs the tool, and checks its status,
// what it says, and that nothing was lost or overwritten.
struct Misuse {
    const char *name;
    // TOOL stands for a complete one-cycle run command and VOLTMETER for the program. The status
    // of the last command decides whether the set-up worked.
    const char *setup;            // sh commands run in DIR first
    // VOLTMETER is replaced only when it is the whole word, DIR wherever it occurs in one.
    std::vector<std::string> args; // the tool's words; DIR and VOLTMETER replaced
    int status;
    const char *says;             // a part of standard error
    // SHOW stands for the tool's "show --rows". An empty string means there is nothing to check
    // afterwards.
    const char *after;            // sh commands in DIR that must then succeed
};

void PrintTo(const Misuse &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the Voltmeter fixture, which supplies the scratch folder dir_, to a table of cases. Shell
// commands go through sh(), the tool's own words through expand().
class BoardToolMisuse : public Voltmeter, public ::testing::WithParamInterface<Misuse> {
protected:
    int sh(const std::string &commands)
    {
        // The folder is in single quotes, so its name must not contain one. Only the first command
        // is tied to the cd by the &&; what follows a semicolon runs in any case.
        return runCommand({"sh", "-c", "cd '" + dir_ + "' && " + commands}).status;
    }
    std::string expand(const std::string &word)
    {
        std::string w = word;
        // Each search begins again at the front of the word, so the loop ends only because dir_
        // doesn't itself contain "DIR". For example "DIR/./s1" becomes the folder's path followed
        // by "/./s1".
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
        // Set-ups leave files, links, FIFOs and folders of their own, so these go before the base
        // class has its turn. rm is the command joined to the cd in sh(), so if the folder can't
        // be entered nothing is deleted elsewhere.
        sh("rm -rf ./* 2>/dev/null; true");
        Voltmeter::TearDown();
    }
};

// Runs in three steps: the set-up builds the files, the tool is run on them, and the after
// commands look at what is left. Placeholders are filled in separately for each step, because the
// shell needs one string and runCommand a list of words.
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
    // The options put in here end before the set-up's own, so "TOOL --state s -- VOLTMETER"
    // becomes "... run --clock virtual --code 9 --cycles 1 --no-draw --state s -- " and the
    // program.
    for (size_t at; (at = setup.find("TOOL")) != std::string::npos;) {
        setup.replace(at, 4, words(onTarget({BOARD_TOOL_PATH})) + " run --clock virtual --code 9 "
                             "--cycles 1 --no-draw");
    }
    for (size_t at; (at = setup.find("VOLTMETER")) != std::string::npos;) {
        setup.replace(at, 9, words(onTarget({VOLTMETER_PATH})));
    }
    // A run that ends after its --cycles has status 130, so the set-ups put a semicolon after TOOL
    // and let a later command give the 0 wanted here. It is an ASSERT because a refusal proves
    // nothing if the file to be refused was never made.
    ASSERT_EQ(sh(setup), 0) << setup;
    std::vector<std::string> args = onTarget({BOARD_TOOL_PATH});
    for (const std::string &word : c.args) {
        std::string w = expand(word);
        // expand() gives back a single word, but in a cross build the program takes several, the
        // emulator first. The path is therefore spread out here into separate arguments.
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
    // "terminate called" is what the GNU C++ library prints when an exception is not caught. A
    // case has to end with the tool's own message instead.
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    if (c.after[0] != '\0') {
        std::string after = c.after;
        // SHOW may stand behind an exclamation mark: "! SHOW s" succeeds just when show refuses
        // the file, which is how the corrupt state is checked a second time.
        for (size_t at; (at = after.find("SHOW")) != std::string::npos;) {
            std::string tool;
            for (const std::string &w : onTarget({BOARD_TOOL_PATH})) {
                tool += w + " ";
            }
            after.replace(at, 4, tool + "show --rows");
        }
        // The proof that nothing was lost: a kept file still has its old content, an old state can
        // still be shown, or a file that should not have been made is absent.
        EXPECT_EQ(sh(after), 0) << after;
    }
}

// A line of the kernel's i2c_write tracepoint at time T, into DIR/t.
#define I2C_LINE(T) \
    "echo '  voltmeter-97  [000] .....  " T ": i2c_write: i2c-1 #0 a=027 f=0000 l=1 [08]' > t"
// Appends where I2C_LINE starts the file afresh, so it has to come second. T must be a string
// literal, since it is joined to its neighbours at compile time.
#define I2C_LINE_MORE(T) \
    "echo '  voltmeter-97  [000] .....  " T ": i2c_write: i2c-1 #0 a=027 f=0000 l=1 [08]' >> t"

// The start of every command line from runWith. Some cases depend on what is in it:
// TwoInputsAtOnce gives only --volts 3 and clashes with the --code 200 here.
const std::vector<std::string> RUN = {"run", "--clock", "virtual", "--code", "200", "--no-draw",
                                      "--cycles", "3"};

// Options go before the "--" in program, because what follows it belongs to the program. A case
// that needs a program that can't run passes its own second list.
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
    // manyFaults("bad-read", 2) adds --fault bad-read=1 --fault bad-read=2. The numbers differ, so
    // each option is a fault of its own and the list grows with n.
    std::vector<std::string> options;
    for (int k = 1; k <= n; k++) {
        options.push_back("--fault");
        options.push_back(std::string(kind) + "=" + std::to_string(k));
    }
    return runWith(options);
}

// Status 130 is 128 + 2, an end by SIGINT, and marks a run that went through all its cycles; 127
// means the program could not be started. The corrupt state keeps its first 24 bytes and gets
// random ones for the other size - 24, so neither the header nor the length gives it away. Cases
// with a bad --volts or --sweep also carry --code 200, so they expect the complaint about the
// value to come ahead of the one about two inputs.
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
    // This run makes the state file that is locked next, and shows that the same command works
    // while nobody holds it.
    ASSERT_EQ(run({"--cycles", "1"}).status, 130);
    // O_CLOEXEC keeps the descriptor out of the tool started below. A flock belongs to the open
    // file, so an inherited copy would share this lock and keep it alive after the close here.
    int fd = open(state_.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    Result r = run({"--cycles", "1"});
    // Closing the only descriptor gives up the lock, and it is done before the checks so that
    // their outcome can't leave it held.
    close(fd);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("is in use by another program on the board"), std::string::npos) << r.err;
}

// SIGTERM, SIGHUP and SIGINT to the tool reach the program; when the tool
// itself is killed, the program ends too; either way the next run works.
TEST_F(Voltmeter, SignalsToTheToolEndTheProgramAndTheNextRunWorks)
{
    // All four rounds use the same state file, so each also begins from what the signal before it
    // left behind. SIGKILL is the one the tool can't catch or pass on.
    for (int signal : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
        std::vector<std::string> args =
            onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "virtual", "--code",
                      "77", "--no-draw", "--"});
        for (const std::string &word : onTarget({VOLTMETER_PATH})) {
            args.push_back(word);
        }
        // Taken before the start, because the state file already counts the reads of earlier
        // rounds. Only reads beyond this number show that the new program has reached its loop.
        uint64_t before = readsSoFar();
        pid_t tool = 0;
        // The false leaves the tool running and hands back its process id, which the signal and
        // the waitpid below need.
        runCommand(args, &tool, false);
        bool looping = inItsLoop(before, 120);
        // If the loop was never reached the tool is killed outright, so that the ASSERT on the
        // next line doesn't leave it running behind the test.
        ASSERT_EQ(kill(tool, looping ? signal : SIGKILL), 0);
        ASSERT_TRUE(looping) << "the program never reached its loop";
        int status = 0;
        ASSERT_EQ(waitpid(tool, &status, 0), tool);
        // After SIGKILL the tool has no exit status to look at. For the others it is 128 plus the
        // number: 129 for SIGHUP, 130 for SIGINT, 143 for SIGTERM.
        if (signal != SIGKILL) {
            ASSERT_TRUE(WIFEXITED(status)) << signal;
            EXPECT_EQ(WEXITSTATUS(status), 128 + signal) << "the program's end, passed on";
        }
        // Within a second the program is gone and the state free again.
        Result next;
        // Twenty tries with 50 ms between them make up the second. Only status 3, a state still in
        // use, is worth another try; any other result is final and is judged after the loop.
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
    // The size is kept to 8 KiB so that one small file fills it. Mounting needs root, so an
    // ordinary user gets a skipped test and not a failed one.
    if (runCommand({"mount", "-t", "tmpfs", "-o", "size=8k", "tmpfs", small}).status != 0) {
        rmdir(small.c_str());
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    }
    // Eight blocks of 1 KiB are as much as the file system holds, so no room is left for the state
    // file. The status of dd is of no interest, as it may itself run out of space.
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
    // Making the state failed part of the way, and a leftover file would be met by the next run as
    // a state of the wrong size.
    EXPECT_NE(access((small + "/s").c_str(), F_OK), 0) << "nothing half made is left";
    // With the space free again the trace can be started. Its 300 cycles then outgrow the 8 KiB
    // while the run is under way, which is a different failure from having no room at the start.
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
    // The search goes on one character past the first message, so a second one anywhere later
    // fails the test. Had there been none, npos + 1 wraps round to 0 and the whole text is
    // searched, again finding nothing.
    EXPECT_EQ(r.err.find("cannot write trace", said + 1), std::string::npos) << "said once: " << r.err;
    // The folder can't be removed while something is mounted on it, so the unmounting comes first.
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
    // FAIL returns from the test at once, so the tool is killed and reaped before it.
    if (!inItsLoop(before, 120)) {
        kill(tool, SIGKILL);
        waitpid(tool, nullptr, 0);
        FAIL() << "the program never reached its loop";
    }
    // Touching a mapped page that lies past the end of its file raises SIGBUS. Cutting the file to
    // nothing under a running program brings that about for any mapping of it.
    ASSERT_EQ(truncate(state_.c_str(), 0), 0);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    // False if a signal ended the tool, so this is the check that SIGBUS did not get through; only
    // then does the exit status mean anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
}

// Started by hand with its output not on a terminal, the simulated build
// says where it runs and how to see it.
TEST(VoltmeterBuiltForTheBoard, StartedByHandWithoutATerminalSaysWhereItRuns)
{
    pid_t pid = 0;
    char errName[] = "/tmp/voltmeter-err-XXXXXX";
    // Standard error goes to a file and not a pipe, so the parent can look at it again and again
    // without blocking while the program runs on.
    int err = mkstemp(errName);
    pid = fork();
    if (pid == 0) {
        // Sending standard output to /dev/null is what makes it something other than a terminal.
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        // Options left in the test's own environment would otherwise be inherited, and the program
        // would no longer count as started by hand.
        unsetenv("VOLTMETER_BOARD_OPTIONS");
        execWords(onTarget({VOLTMETER_PATH}));
    }
    // Until it has said where it runs (two minutes at the most).
    std::string said;
    // 2400 rounds of 50 ms are the two minutes. The loop stops as soon as the hint is there, so
    // the limit costs time only when the message never comes.
    for (int i = 0; i < 2400 && said.find("voltmeter-board run --") == std::string::npos; i++) {
        usleep(50 * 1000);
        lseek(err, 0, SEEK_SET);
        said = slurp(err);
    }
    // The program was given no number of cycles and isn't expected to stop by itself. It is reaped
    // as well, so no zombie is left.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(err);
    unlink(errName);
    EXPECT_NE(said.find("runs on a simulated board in memory"), std::string::npos) << said;
    EXPECT_NE(said.find("voltmeter-board run --"), std::string::npos) << said;
}

} // namespace
