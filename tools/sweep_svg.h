// The voltmeter's accuracy over its whole range, as an SVG picture: the value
// the display shows against the input, and the error in converter steps.
#ifndef TOOLS_SWEEP_SVG_H
#define TOOLS_SWEEP_SVG_H

#include <string>

namespace tools {

std::string accuracySvg();

} // namespace tools

#endif
