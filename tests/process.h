// Programs of the build started as processes, as a user would start them:
// their standard streams caught in files, the status as a shell reports it.
#ifndef TESTS_PROCESS_H
#define TESTS_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

// The words that start an executable of the build: in a cross build, the
// emulator comes first.
std::vector<std::string> onTarget(std::vector<std::string> args);

// voltmeter-board run --clock virtual OPTIONS -- PROGRAM ARGS, each
// executable behind the emulator in a cross build.
std::vector<std::string> onBoard(const std::vector<std::string> &options, const char *program,
                                 const std::vector<std::string> &args = {});

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Everything left to read on fd.
std::string slurp(int fd);

// Replaces this (forked) process with the command; status 126 when it
// cannot be started.
[[noreturn]] void execWords(const std::vector<std::string> &words);

// Runs a command with its standard streams in files, in a process group of
// its own, with env added to the environment. Without wait, returns at
// once (the pid in *started).
Result runCommand(const std::vector<std::string> &args, pid_t *started = nullptr,
                  bool wait = true, const std::vector<std::string> &env = {});

// Polls seen() until it is true, the child has ended (its wait status in
// *ended, the child reaped) or `seconds` of wall time have passed. Bounded
// by time, not by polls: under emulation on a busy machine one poll can
// take a second.
enum class Poll { Seen, Ended, TimedOut };
Poll pollUntil(bool (*seen)(void *context), void *context, pid_t child, int seconds, int *ended);

// Waits up to `seconds` for the child to end; SIGKILL and false when it
// does not.
bool waitBounded(pid_t child, int seconds, int *status);

#endif
