// A picture of the board's wiring as SVG, from the wiring's own facts: the
// Pi's header pins to the ADC0832 and to the backpack's PCF8574, and the
// expander's port to the HD44780, with each fault of the configuration
// drawn where it is on the board. Every wire is an element with
// data-wire="NAME" and data-level="0" or "1" ("z": nothing drives it), the
// names those of wireLevels(), so that a page can show each level as the
// run goes.
#ifndef BOARD_WIRING_SVG_H
#define BOARD_WIRING_SVG_H

#include <string>

#include "board/config.h"

namespace board {

std::string wiringSvg(const Config &config);

} // namespace board

#endif
