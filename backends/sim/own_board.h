// The board a program runs on when it is started by `voltmeter-board run`:
// built once from the options that the tool passes in the environment (or
// from the defaults), its state in the state file named there or in memory.
#ifndef SIM_BACKEND_OWN_BOARD_H
#define SIM_BACKEND_OWN_BOARD_H

namespace board {

class Board;

// A bad option or state file ends the process with status 2 and a message.
Board &boardFromEnvironment();

} // namespace board

#endif
