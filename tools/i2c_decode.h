// Real I2C traffic into our own models: the writes that the kernel's
// i2c:i2c_write tracepoint recorded, replayed at their times into the
// display module (PCF8574 and HD44780) as the backpack wires them.
#ifndef TOOLS_I2C_DECODE_H
#define TOOLS_I2C_DECODE_H

#include <string>

namespace tools {

// Reads the tracefs text at path and replays every write to address.
// On success *rows holds the two rows as `show --rows` prints them and
// *summary the counts (key=value lines); on failure *error says why.
bool decodeI2cTrace(const std::string &path, int address, std::string *rows,
                    std::string *summary, std::string *error);

} // namespace tools

#endif
