// The Linux back end's own state.
#ifndef LAYER_KERNEL_LINUX_BACKEND_H
#define LAYER_KERNEL_LINUX_BACKEND_H

namespace layer::kernelio {

// Forgets the chip, the line requests and the bus without closing them, as
// if the process started anew: for tests whose kernel is a new fake one.
void forgetBackendState();

} // namespace layer::kernelio

#endif
