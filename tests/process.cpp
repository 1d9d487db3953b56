/*
 * Builds command lines for the programs under test, runs them in forked children and waits for
 * them within a time limit. The word lists from onTarget and onBoard go to runCommand, whose child
 * hands them to execWords. A waited-for run comes back as a Result read from temporary files;
 * otherwise the caller takes the pid and must reap the child, for which pollUntil and waitBounded
 * serve.
 */
#include "process.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

std::vector<std::string> onTarget(std::vector<std::string> args)
{
    std::vector<std::string> words;
    std::istringstream emulator(TEST_EMULATOR);
    // Splits on whitespace, so an emulator with arguments becomes several words, and a blank
    // setting leaves args as they were.
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::vector<std::string> onBoard(const std::vector<std::string> &options, const char *program,
                                 const std::vector<std::string> &args)
{
    std::vector<std::string> words = onTarget({BOARD_TOOL_PATH, "run", "--clock", "virtual"});
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("--");
    for (const std::string &w : onTarget({program})) {
        words.push_back(w);
    }
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

std::string slurp(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void execWords(const std::vector<std::string> &words)
{
    // The pointers borrow the strings in words, which must stay alive and unchanged until execvp.
    std::vector<char *> argv;
    for (const std::string &w : words) {
        argv.push_back(const_cast<char *>(w.c_str()));
    }
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
    // otherwise run or be flushed twice.
    _exit(126);
}

Result runCommand(const std::vector<std::string> &args, pid_t *started, bool wait,
                  const std::vector<std::string> &env)
{
    char outName[] = "/tmp/voltmeter-out-XXXXXX";
    char errName[] = "/tmp/voltmeter-err-XXXXXX";
    int out = mkstemp(outName);
    int err = mkstemp(errName);
    // The names go at once; the open descriptors keep the files until the last one is closed, so
    // nothing is left behind.
    unlink(outName);
    unlink(errName);
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own lets a caller signal the child and its descendants with kill(-pid),
        // without hitting the test itself.
        setpgid(0, 0);
        for (const std::string &e : env) {
            putenv(const_cast<char *>(e.c_str()));
        }
        dup2(out, 1);
        dup2(err, 2);
        execWords(args);
    }
    if (started != nullptr) {
        *started = pid;
    }
    Result r;
    // Status stays -1 and the output is not collected; the child writes on through its own
    // descriptors.
    if (!wait) {
        close(out);
        close(err);
        return r;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by SIGKILL (9) gives 128 + 9 = 137.
    r.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    // The child shares the file offset, so it stands after the last byte written; without
    // rewinding, slurp would read nothing.
    lseek(out, 0, SEEK_SET);
    lseek(err, 0, SEEK_SET);
    r.out = slurp(out);
    r.err = slurp(err);
    close(out);
    close(err);
    return r;
}

Poll pollUntil(bool (*seen)(void *context), void *context, pid_t child, int seconds, int *ended)
{
    const time_t until = time(nullptr) + seconds;
    while (time(nullptr) < until) {
        // Asked before waitpid, so a condition already met wins over a child that has ended, which
        // is then still unreaped.
        if (seen(context)) {
            return Poll::Seen;
        }
        if (waitpid(child, ended, WNOHANG) == child) {
            return Poll::Ended;
        }
        usleep(20 * 1000);
    }
    return Poll::TimedOut;
}

bool waitBounded(pid_t child, int seconds, int *status)
{
    if (pollUntil([](void *) { return false; }, nullptr, child, seconds, status) == Poll::Ended) {
        return true;
    }
    kill(child, SIGKILL);
    // Reaps the killed child, so no zombie stays and *status is filled in here too.
    waitpid(child, status, 0);
    return false;
}
