// What backend.h declares beside the seam: built on whichever back end is
// linked.
#include "platform/backend.h"

namespace platform {

void waitUntilNs(uint64_t deadline)
{
    uint64_t now = backend::nowNs();
    if (now < deadline) {
        backend::waitNs(deadline - now);
    }
}

} // namespace platform
