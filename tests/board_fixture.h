// A simulated board in the test's own process, behind the layer's calls.
#ifndef TESTS_BOARD_FIXTURE_H
#define TESTS_BOARD_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board/board.h"
#include "board/config.h"
#include "board/state.h"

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
