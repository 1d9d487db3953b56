#include "check/report.h"

#include <cstdio>

namespace check {

namespace {

void line(const char *mark, const char *part, const std::string &finding)
{
    // Each line goes out whole at once: a check that hangs after it still
    // shows what was found before.
    printf("%s %s  %s\n", mark, part, finding.c_str());
    fflush(stdout);
}

} // namespace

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
