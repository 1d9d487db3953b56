// The one place where the platform layer speaks: a cause becomes one line on
// standard error, said once however often it recurs.
#ifndef PLATFORM_MESSAGES_H
#define PLATFORM_MESSAGES_H

#include <string>

#include "platform/cause.h"

namespace platform {

// A printf-style line, cut at 1023 characters.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

// The line for a cause, without the newline; empty when there is nothing to
// add to the program's own message.
std::string describe(const Cause &cause);

// Writes describe(cause) to standard error, the first time this fault is
// seen since start-up (or since platform::reset()).
void sayOnce(const Cause &cause);
// Forgets which faults were said: platform::reset() calls it.
void forgetWhatWasSaid();
// A caller that tells this fault in words of its own (voltmeter-check) keeps
// the layer from saying it.
void keepQuietAbout(Fault fault);
inline void say(const Cause &cause)
{
    if (cause.failed()) {
        sayOnce(cause);
    }
}

} // namespace platform

#endif
