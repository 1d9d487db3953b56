// voltmeter-board: runs a program on the simulated board, and shows what a
// board state file holds.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "board/config.h"
#include "board/views/render.h"
#include "board/state.h"
#include "tools/i2c_decode.h"
#include "tools/output_file.h"
#include "tools/run_options.h"
#include "tools/sweep_svg.h"
#include "tools/waveform_svg.h"
#include "wiring/wiring.h"

namespace {

// 0x27, as the help writes an I2C address.
std::string hexAddress(int address)
{
    char text[8];
    snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(address));
    return text;
}

const char *const USAGE =
    "usage: voltmeter-board run [OPTIONS] -- PROGRAM [ARGS...]\n"
    "       voltmeter-board show [--rows | --stats] FILE\n"
    "       voltmeter-board trace --svg FILE.vcd\n"
    "       voltmeter-board decode --i2c-trace FILE [--address A]\n"
    "       voltmeter-board sweep --svg FILE\n"
    "       voltmeter-board --help\n";

int usageError(const std::string &message)
{
    fprintf(stderr, "voltmeter-board: %s\n%s", message.c_str(), USAGE);
    return board::STATUS_BAD_USE;
}

// A report on standard output that could not be written is lost: said on
// standard error, with a status of its own.
int finishOutput(int status)
{
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "voltmeter-board: cannot write to standard output: %s\n", strerror(errno));
        return board::STATUS_OUTPUT_LOST;
    }
    return status;
}

int writeSweep(const std::string &path)
{
    std::string error;
    if (!tools::outputTargetUsable("--svg", path, "", &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return board::STATUS_BAD_USE;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE *file = fd >= 0 ? fdopen(fd, "w") : nullptr;
    std::string svg = tools::accuracySvg();
    bool written = file != nullptr && fputs(svg.c_str(), file) >= 0;
    int error_ = errno;
    if (file != nullptr && fclose(file) != 0 && written) {
        written = false;
        error_ = errno;
    } else if (file == nullptr && fd >= 0) {
        close(fd);
    }
    if (!written) {
        fprintf(stderr, "voltmeter-board: cannot write %s: %s\n", path.c_str(), strerror(error_));
        return board::STATUS_BOARD_FAILED;
    }
    return 0;
}

volatile sig_atomic_t program = 0;

// SIGINT, SIGTERM and SIGHUP to the tool are the program's.
void passOn(int signal)
{
    if (program > 0) {
        kill(program, signal);
    }
}

// The terminal's mode from before the knob took it, put back by any signal
// that ends the tool (the program then ends with it); then the signal does
// what it would have done.
termios savedTerminal{};
const int ENDING_SIGNALS[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGPIPE, SIGSEGV,
                              SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,   SIGTRAP, SIGSYS,  SIGXCPU,
                              SIGXFSZ, SIGPOLL};

void restoreTerminalAndEnd(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
}

// The keys are the tool's only while its job holds the terminal: a job in
// the background that set the terminal's mode would be stopped (SIGTTOU).
bool inTheForeground()
{
    return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// The most that one environment variable may hold, its name and NUL too.
constexpr size_t OPTIONS_LIMIT = 32 * 4096;

// The program to run follows "--": everything before it is the tool's.
int run(const board::Config &config, char **argv)
{
    std::string error;
    if (!config.tracePath.empty() &&
        !tools::outputTargetUsable("--trace", config.tracePath, config.statePath, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return board::STATUS_BAD_USE;
    }
    // The options reach the program in one environment variable, which the
    // kernel takes up to MAX_ARG_STRLEN (32 pages) with its name and its NUL.
    const std::string options = board::encodeConfig(config);
    const size_t carried = strlen(board::OPTIONS_ENV) + 1 + options.size() + 1;
    if (carried > OPTIONS_LIMIT) {
        fprintf(stderr,
                "voltmeter-board: the board's options take %zu bytes, more than the %zu that "
                "can reach the program (%zu --fault options given): give fewer faults\n",
                carried, OPTIONS_LIMIT, config.faults.events.size());
        return board::STATUS_BAD_USE;
    }
    if (!config.statePath.empty()) {
        // Check the state file here, where a mistake can still be told
        // apart from the program's own failures.
        board::StateFile file;
        if (!file.open(config.statePath, &error)) {
            fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
            switch (file.failure()) {
            case board::StateFailure::InUse:
                return board::STATUS_STATE_IN_USE;
            case board::StateFailure::Unwritable:
                return board::STATUS_BOARD_FAILED;
            default:
                return board::STATUS_BAD_USE;
            }
        }
    }

    // The signals are blocked until the program's number is known, so that
    // none is lost in between.
    sigset_t passed, before;
    sigemptyset(&passed);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaddset(&passed, s);
    }
    sigprocmask(SIG_BLOCK, &passed, &before);
    struct sigaction onSignal {}, ignore {}, oldQuit {};
    onSignal.sa_handler = passOn;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(s, &onSignal, nullptr);
    }
    // Like a shell waiting for a job.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGQUIT, &ignore, &oldQuit);

    // On a terminal the arrow keys are the board's knob: single keys, not
    // echoed, while Ctrl+C still sends SIGINT. Restored when the program ends.
    termios &saved = savedTerminal;
    bool knob = config.draw && isatty(STDIN_FILENO) && inTheForeground() &&
                tcgetattr(STDIN_FILENO, &saved) == 0;
    if (knob) {
        struct sigaction restore {};
        restore.sa_handler = restoreTerminalAndEnd;
        for (int s : ENDING_SIGNALS) {
            sigaction(s, &restore, nullptr);
        }
        termios keys = saved;
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    }

    pid_t parent = getpid();
    pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "voltmeter-board: cannot start %s: %s\n", argv[0], strerror(errno));
        return 1;
    }
    if (child == 0) {
        // The program ends with the tool, whatever ends the tool.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(128 + SIGKILL);
        }
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        for (int s : {SIGINT, SIGTERM, SIGHUP}) {
            sigaction(s, &byDefault, nullptr);
        }
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        setenv(board::OPTIONS_ENV, options.c_str(), 1);
        execvp(argv[0], argv);
        int why = errno;
        fprintf(stderr, "voltmeter-board: cannot run %s: %s\n", argv[0], strerror(why));
        // Too long a command line is bad use, not a program that is missing.
        _exit(why == E2BIG ? board::STATUS_BAD_USE : 127);
    }
    program = child;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    int waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (knob) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    if (waited < 0) {
        fprintf(stderr, "voltmeter-board: lost the program: %s\n", strerror(errno));
        return 1;
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

int show(const char *path, bool rows, bool stats)
{
    static board::BoardState state;
    std::string error;
    if (!board::StateFile::load(path, &state, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return board::STATUS_BAD_USE;
    }
    std::string text = rows    ? board::shownRows(state)
                       : stats ? board::statsText(state)
                               : board::picture(state);
    fputs(text.c_str(), stdout);
    return finishOutput(0);
}

int trace(const std::string &path)
{
    std::string svg, error;
    if (!conversionSvg(path, &svg, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return board::STATUS_BAD_USE;
    }
    fputs(svg.c_str(), stdout);
    return finishOutput(0);
}

// The commands as CLI11 holds them, for the messages: "run, show ... or sweep".
std::string commandList(CLI::App &app)
{
    std::vector<CLI::App *> commands = app.get_subcommands([](CLI::App *) { return true; });
    std::string known;
    for (size_t i = 0; i < commands.size(); i++) {
        known += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    }
    return known;
}

bool isCommand(CLI::App &app, const std::string &word)
{
    for (CLI::App *c : app.get_subcommands([](CLI::App *) { return true; })) {
        if (c->get_name() == word) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    std::string command = argc < 2 ? "" : argv[1];
    if (command == "help") {
        command = "--help";
    }
    // For run, the program and its arguments follow "--".
    int ours = argc;
    for (int i = 2; command == "run" && i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) {
            ours = i;
            break;
        }
    }

    CLI::App app("Runs a program on the simulated voltmeter board and shows board state files.",
                 "voltmeter-board");
    tools::useHelpLayout(app);
    app.require_subcommand(1, 1);
    CLI::App *runCommand = app.add_subcommand(
        "run", tools::wrap("Runs PROGRAM, built against the simulated board, on a board with an ADC0832 on "
               "wiringPi pins " + std::to_string(wiring::ADC_CS) + ", " + std::to_string(wiring::ADC_DIO) + " and " + std::to_string(wiring::ADC_CLK) + " and an LCD1602 behind a PCF8574 at I2C address " + hexAddress(wiring::EXPANDER_ADDRESS) + ". "
               "Its standard streams pass through untouched; the exit status is the program's, "
               "or 128+N when signal N ended it. When standard output is a terminal the board "
               "draws the display under the program's output."));
    runCommand->footer("The program and its arguments follow --: voltmeter-board run [OPTIONS] -- PROGRAM [ARGS...]");
    board::Config config;
    tools::addRunOptions(*runCommand, &config);

    CLI::App *showCommand =
        app.add_subcommand("show", tools::wrap("Shows the board state that runs with --state FILE left: "
                                   "a picture of the display, the backlight, the expander's "
                                   "lines and the converter's pins."));
    bool rows = false, stats = false;
    std::string statePath;
    CLI::Option *rowsOption = showCommand->add_flag(
        "--rows", rows, tools::wrap("the two display rows, 16 characters each, '?' for a "
                                    "character outside printable ASCII"));
    showCommand->add_flag("--stats", stats, "the board's counters as key=value lines")
        ->excludes(rowsOption);
    showCommand->add_option("FILE", statePath, "a board state file")->required();

    CLI::App *traceCommand = app.add_subcommand(
        "trace", tools::wrap("Draws the first converter read in a trace that 'run --trace "
                             "FILE.vcd' wrote, as an SVG picture on standard output, each clock "
                             "pulse labelled with its bit."));
    std::string tracePath;
    traceCommand->add_option("--svg", tracePath, "the trace to draw")
        ->type_name("FILE.vcd")
        ->required();

    CLI::App *decodeCommand = app.add_subcommand(
        "decode", tools::wrap("Replays the writes that the kernel's i2c:i2c_write tracepoint "
                              "recorded (the text of tracefs's trace file) into the board's "
                              "PCF8574 and HD44780 models, and prints the two display rows "
                              "they show, then the counts as key=value lines. The kernel shows "
                              "at most 64 bytes of a message: a longer write cannot be "
                              "replayed, and is counted as writes_cut."));
    std::string i2cTrace;
    int decodeAddress = wiring::EXPANDER_ADDRESS;
    decodeCommand->add_option("--i2c-trace", i2cTrace, "the tracefs text")
        ->type_name("FILE")
        ->required();
    decodeCommand->add_option("--address", decodeAddress, "the expander's 7-bit address (" + hexAddress(wiring::EXPANDER_ADDRESS) + ")")
        ->check(CLI::Range(0x03, 0x77));

    CLI::App *sweepCommand = app.add_subcommand(
        "sweep", tools::wrap("Draws the voltmeter's accuracy over all 256 converter steps as an "
                             "SVG picture: the value row 0 shows against the input in volts, and "
                             "the error in steps beneath it."));
    std::string sweepPath;
    sweepCommand->add_option("--svg", sweepPath, "where to write the picture")
        ->type_name("FILE")
        ->required();

    if (command.empty() || (command[0] != '-' && !isCommand(app, command))) {
        return usageError((command.empty() ? "say " : "unknown command '" + command + "'; say ") +
                          commandList(app));
    }

    std::vector<std::string> args(argv + 1, argv + ours);
    if (args[0] == "help") {
        args[0] = "--help";
    }
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp &) {
        CLI::App *asked = app.get_subcommands().empty() ? &app : app.get_subcommands().front();
        fputs(asked->help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError &e) {
        return usageError(tools::describeParseError(e.what(), args));
    }
    if (runCommand->parsed()) {
        if (ours + 1 >= argc) {
            return usageError("run needs the program to run after --");
        }
        return run(config, argv + ours + 1);
    }
    if (showCommand->parsed()) {
        return show(statePath.c_str(), rows, stats);
    }
    if (sweepCommand->parsed()) {
        return writeSweep(sweepPath);
    }
    if (decodeCommand->parsed()) {
        std::string shown, summary, error;
        if (!tools::decodeI2cTrace(i2cTrace, decodeAddress, &shown, &summary, &error)) {
            fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
            return board::STATUS_BAD_USE;
        }
        fputs((shown + summary).c_str(), stdout);
        return finishOutput(0);
    }
    return trace(tracePath);
}
