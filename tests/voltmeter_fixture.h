// The voltmeter as a process on the simulated board, run through
// voltmeter-board as a user would run it: the tests' fixture, a fresh
// folder for the board's state and what the tool shows of it.
#ifndef TESTS_VOLTMETER_FIXTURE_H
#define TESTS_VOLTMETER_FIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "process.h"

inline const std::string BANNER = "Raspberry Pi - Read voltage from ADC0832 and display on LCD1602\n"
                                  "...Working.........\n"
                                  "Press [Ctrl+C] to end\n";
inline const std::string CAPTION = " ADC0832 DVM 5V ";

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

inline std::string lastLine(const std::string &text)
{
    size_t end = text.size() && text.back() == '\n' ? text.size() - 1 : text.size();
    size_t start = text.rfind('\n', end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

#endif
