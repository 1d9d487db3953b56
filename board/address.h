// Where the display backpack's expander can answer: a PCF8574 at 0x20 to
// 0x27 (A2 A1 A0 from all bridged to all open), a PCF8574A at 0x38 to 0x3F.
// The one check of that range for the board, its configuration and the
// board tool's --fault expander-address.
#ifndef BOARD_ADDRESS_H
#define BOARD_ADDRESS_H

namespace board {

constexpr bool isExpanderAddress(long address)
{
    return (address >= 0x20 && address <= 0x27) || (address >= 0x38 && address <= 0x3F);
}

} // namespace board

#endif
