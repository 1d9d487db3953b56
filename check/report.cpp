#include "check/report.h"

#include <cerrno>
#include <cstdio>

namespace check {

void Report::line(const char *mark, const char *part, const std::string &finding)
{
    // Each line goes out whole at once: a check that hangs after it still
    // shows what was found before.
    if ((printf("%s %s  %s\n", mark, part, finding.c_str()) < 0 || fflush(stdout) != 0) &&
        lost_ == 0) {
        lost_ = errno != 0 ? errno : EIO;
    }
}

void Report::ok(const char *part, const std::string &finding)
{
    line("ok  ", part, finding);
}

void Report::fail(const char *part, const std::string &finding)
{
    failed_ = true;
    line("FAIL", part, finding);
}

} // namespace check
