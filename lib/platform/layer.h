// What the parts of the library layer share among themselves.
#ifndef PLATFORM_LAYER_H
#define PLATFORM_LAYER_H

namespace platform {

bool isSetUp();
// Whether a pin number answers: an on-board pin or one of a node's.
bool pinExists(int pin);

void resetExpanders();
void resetDisplays();
// Back to the state before wiringPiSetup: no nodes, no displays. For tests
// that run several programs' worth of set-up in one process.
void resetLayer();

} // namespace platform

#endif
