// voltmeter-board: runs a program on the simulated board, and shows what a
// board state file holds.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "board/config.h"
#include "board/views/render.h"
#include "board/state.h"
#include "tools/waveform_svg.h"

namespace {

constexpr int USAGE_ERROR = 2;

const char *const USAGE =
    "usage: voltmeter-board run [OPTIONS] -- PROGRAM [ARGS...]\n"
    "       voltmeter-board show [--rows | --stats] FILE\n"
    "       voltmeter-board trace --svg FILE.vcd\n"
    "       voltmeter-board --help\n";

void printRunHelp()
{
    printf("usage: voltmeter-board run [OPTIONS] -- PROGRAM [ARGS...]\n\n"
           "Runs PROGRAM, built against the simulated board, on a board with an ADC0832 on\n"
           "wiringPi pins 3, 4 and 5 and an LCD1602 behind a PCF8574 at I2C address 0x27.\n"
           "Its standard streams pass through untouched; the exit status is the program's,\n"
           "or 128+N when signal N ended it. When standard output is a terminal the board\n"
           "draws the display under the program's output.\n\n"
           "Options:\n%s",
           board::optionsHelp());
}

void printShowHelp()
{
    printf("usage: voltmeter-board show [--rows | --stats] FILE\n\n"
           "Shows the board state that runs with --state FILE left:\n"
           "  (no option)  a picture of the display, the backlight, the expander's lines and\n"
           "               the converter's pins\n"
           "  --rows       the two display rows, 16 characters each, '?' for a character\n"
           "               outside printable ASCII\n"
           "  --stats      the board's counters as key=value lines\n");
}

int usageError(const std::string &message)
{
    fprintf(stderr, "voltmeter-board: %s\n%s", message.c_str(), USAGE);
    return USAGE_ERROR;
}

int run(int argc, char **argv)
{
    std::vector<std::string> options;
    int i = 0;
    for (; i < argc && strcmp(argv[i], "--") != 0; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            printRunHelp();
            return 0;
        }
        options.emplace_back(argv[i]);
    }
    if (i == argc || i + 1 == argc) {
        return usageError("run needs the program to run after --");
    }
    char **program = argv + i + 1;

    board::Config config;
    std::string error;
    if (!board::parseOptions(options, &config, &error)) {
        return usageError(error);
    }
    if (!config.tracePath.empty()) {
        FILE *trace = fopen(config.tracePath.c_str(), "we");
        if (trace == nullptr) {
            fprintf(stderr, "voltmeter-board: cannot write trace %s: %s\n", config.tracePath.c_str(),
                    strerror(errno));
            return USAGE_ERROR;
        }
        fclose(trace);
    }
    if (!config.statePath.empty()) {
        // Check the state file here, where a mistake can still be told
        // apart from the program's own failures.
        board::StateFile file;
        if (!file.open(config.statePath, &error)) {
            fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
            return USAGE_ERROR;
        }
    }

    // Like a shell waiting for a job: Ctrl+C is for the program.
    struct sigaction ignore {}, oldInt {}, oldQuit {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "voltmeter-board: cannot start %s: %s\n", program[0], strerror(errno));
        return 1;
    }
    if (child == 0) {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        setenv(board::OPTIONS_ENV, board::encodeConfig(config).c_str(), 1);
        execvp(program[0], program);
        fprintf(stderr, "voltmeter-board: cannot run %s: %s\n", program[0], strerror(errno));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            fprintf(stderr, "voltmeter-board: lost the program: %s\n", strerror(errno));
            return 1;
        }
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

int show(int argc, char **argv)
{
    enum { Picture, Rows, Stats } what = Picture;
    const char *path = nullptr;
    for (int i = 0; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printShowHelp();
            return 0;
        }
        if (arg == "--rows") {
            what = Rows;
        } else if (arg == "--stats") {
            what = Stats;
        } else if (arg.rfind("-", 0) == 0) {
            return usageError("unknown option '" + arg + "' for show");
        } else if (path != nullptr) {
            return usageError("show takes one state file");
        } else {
            path = argv[i];
        }
    }
    if (path == nullptr) {
        return usageError("show needs the state file");
    }
    static board::BoardState state;
    std::string error;
    if (!board::StateFile::load(path, &state, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return USAGE_ERROR;
    }
    std::string text = what == Rows    ? board::shownRows(state)
                       : what == Stats ? board::statsText(state)
                                       : board::picture(state);
    fputs(text.c_str(), stdout);
    return 0;
}

int trace(int argc, char **argv)
{
    if (argc == 1 && (strcmp(argv[0], "--help") == 0 || strcmp(argv[0], "-h") == 0)) {
        printf("usage: voltmeter-board trace --svg FILE.vcd\n\n"
               "Draws the first converter read in a trace that 'run --trace FILE.vcd' wrote, as\n"
               "an SVG picture on standard output, each clock pulse labelled with its bit.\n");
        return 0;
    }
    if (argc != 2 || strcmp(argv[0], "--svg") != 0) {
        return usageError("trace takes --svg and the trace file");
    }
    std::string svg, error;
    if (!conversionSvg(argv[1], &svg, &error)) {
        fprintf(stderr, "voltmeter-board: %s\n", error.c_str());
        return USAGE_ERROR;
    }
    fputs(svg.c_str(), stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        return usageError("say run or show");
    }
    std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        printf("%s\nRuns a program on the simulated voltmeter board and shows board state files.\n"
               "'voltmeter-board run --help', 'show --help' and 'trace --help' tell more.\n",
               USAGE);
        return 0;
    }
    if (command == "run") {
        return run(argc - 2, argv + 2);
    }
    if (command == "show") {
        return show(argc - 2, argv + 2);
    }
    if (command == "trace") {
        return trace(argc - 2, argv + 2);
    }
    return usageError("unknown command '" + command + "'");
}
