// A simulated board in the test's own process, behind the layer's calls.
#ifndef TESTS_BOARD_FIXTURE_H
#define TESTS_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <lcd.h>

#include <memory>
#include <string>

#include "board/board.h"
#include "board/config.h"
#include "board/state.h"

// lcdInit for the backpack as the voltmeter wires it, with its expander
// registered at pins 64 to 71: 2 rows of 16, 4-bit, RS on P0, E on P2,
// D4..D7 on P4..P7.
inline int initBackpackDisplay()
{
    return lcdInit(2, 16, 4, 64, 66, 68, 69, 70, 71, 0, 0, 0, 0);
}

class OnBoard : public ::testing::Test {
protected:
    OnBoard();
    ~OnBoard() override;

    // Builds the board anew from config (virtual clock unless changed); the
    // state stays as it is, as for a board that stays powered.
    void start();
    // A board just powered on.
    void powerCycle();

    std::string rows() const;

    board::Config config;
    board::BoardState state{};
    std::unique_ptr<board::Board> board;
};

#endif
