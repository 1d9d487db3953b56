// The Linux back end's own state.
#ifndef LINUX_BACKEND_LINUX_BACKEND_H
#define LINUX_BACKEND_LINUX_BACKEND_H

namespace platform::kernelio {

// Forgets the chip, the line requests and the bus without closing them, as
// if the process started anew: for tests whose kernel is a new fake one.
void forgetBackendState();

} // namespace platform::kernelio

#endif
