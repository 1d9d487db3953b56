#include "board_fixture.h"

#include "board/render.h"
#include "board/sim.h"
#include "layer/layer.h"

OnBoard::OnBoard()
{
    config.clock = board::ClockKind::Virtual;
    config.draw = false;
    board::powerOn(&state);
}

OnBoard::~OnBoard()
{
    layer::resetLayer();
}

void OnBoard::start()
{
    layer::resetLayer();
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
