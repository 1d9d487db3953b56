/*
 * Ties one test to one simulated board: start() resets the platform before it replaces the board,
 * while the state, held apart from it, outlives each rebuild.
 */
#include "board_fixture.h"

#include "board/views/render.h"
#include "backends/sim/sim.h"
#include "platform/platform.h"

OnBoard::OnBoard()
{
    config.clock = board::ClockKind::Virtual;
    config.draw = false;
    board::powerOn(&state);
}

OnBoard::~OnBoard()
{
    platform::reset();
}

void OnBoard::start()
{
    platform::reset();
    board = std::make_unique<board::Board>(config, state);
    board::useBoard(board.get());
}

void OnBoard::powerCycle()
{
    board::powerOn(&state);
    start();
}

std::string OnBoard::rows() const
{
    return board::shownRows(state);
}
