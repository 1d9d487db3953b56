// The check's findings, one line each on standard output, in the order the
// checks run: "ok   PART  finding" or "FAIL PART  finding and what to do".
#ifndef CHECK_REPORT_H
#define CHECK_REPORT_H

#include <string>

#include "platform/messages.h"

namespace check {

class Report {
public:
    void ok(const char *part, const std::string &finding);
    void fail(const char *part, const std::string &finding);
    bool failed() const { return failed_; }
    // A line that could not be written (a full disk, a closed pipe): the
    // error of the first, or 0.
    int lost() const { return lost_; }

private:
    void line(const char *mark, const char *part, const std::string &finding);

    bool failed_ = false;
    int lost_ = 0;
};

using platform::format;

} // namespace check

#endif
