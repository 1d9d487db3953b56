// The tool on a terminal: the arrow keys as a knob, the display drawn as the
// terminal can, the terminal restored; and its output streams closed or full.
#include "voltmeter_fixture.h"

#include <chrono>

namespace {

// What the terminal still holds once the run has ended: the tool may write
// its last lines and exit between two reads of the loop that watches it.
void drain(int terminal, std::string *seen)
{
    char buffer[4096];
    pollfd p{terminal, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        seen->append(buffer, static_cast<size_t>(n));
    }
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
    drain(terminal, &seen);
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
    drain(terminal, &seen);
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
    // Three cycles take a fraction of a second; a loaded machine running
    // the sanitizer build has been seen to take 22 s. The bound is in
    // seconds, whatever the terminal says meanwhile.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        ended = waitpid(shell, &status, WNOHANG) == shell;
        char buffer[4096];
        pollfd p{terminal, POLLIN, 0};
        if (!ended && poll(&p, 1, 50) > 0 && read(terminal, buffer, sizeof buffer) <= 0) {
            ended = waitpid(shell, &status, 0) == shell; // the terminal closed: the run is over
        }
    }
    if (!ended) {
        kill(shell, SIGKILL);
        waitpid(shell, &status, 0);
    }
    close(terminal);
    ASSERT_TRUE(ended) << "the job had not ended after 120 s";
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
