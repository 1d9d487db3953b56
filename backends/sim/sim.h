// The simulated board as the library layer's back end.
#ifndef SIM_BACKEND_SIM_H
#define SIM_BACKEND_SIM_H

namespace board {

class Board;

// Puts a board of the caller's behind the layer's calls in this process
// (tests); without it the first call builds one from the options that
// `voltmeter-board run` passes, or from the defaults.
void useBoard(Board *board);

// Called at the start of every delay() the program makes, that is once per
// cycle of its loop: for benchmarks that watch cycle by cycle.
using DelayHook = void (*)(void *context);
void onProgramDelay(DelayHook hook, void *context);
// The same moment, as a function that a program of its own may define (the
// browser page does: it hands the browser its turn there, which needs a
// direct call); the board's own definition does nothing.
void atProgramDelay();

} // namespace board

#endif
