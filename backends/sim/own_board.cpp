#include "backends/sim/own_board.h"

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <optional>

#include "board/board.h"
#include "board/config.h"
#include "board/state.h"

namespace board {

namespace {

[[noreturn]] void boardFailure(const std::string &message, int status = STATUS_BAD_USE)
{
    fprintf(stderr, "simulated board: %s\n", message.c_str());
    exit(status);
}

// Lives as long as the process: the board outlasts every call into it, and a
// program ended by a signal never runs destructors anyway.
class OwnBoard {
public:
    OwnBoard(const OwnBoard &) = delete;
    OwnBoard &operator=(const OwnBoard &) = delete;

    OwnBoard()
    {
        const char *options = getenv(OPTIONS_ENV);
        std::string error;
        if (options != nullptr && !decodeConfig(options, &config_, &error)) {
            boardFailure(error);
        }
        if (options == nullptr && !isatty(STDOUT_FILENO)) {
            // Started by hand with its output not on a terminal: the board
            // it runs on would show nothing anywhere.
            fprintf(stderr,
                    "simulated board: %s runs on a simulated board in memory, which nobody sees; "
                    "to see its display, run it as: voltmeter-board run -- %s\n",
                    program_invocation_short_name, program_invocation_name);
        }
        BoardState *state = &memory_;
        if (!config_.statePath.empty()) {
            if (!file_.open(config_.statePath, &error)) {
                boardFailure(error, file_.failure() == StateFailure::InUse ? STATUS_STATE_IN_USE
                                    : file_.failure() == StateFailure::Unwritable
                                        ? STATUS_BOARD_FAILED
                                        : STATUS_BAD_USE);
            }
            state = file_.state();
        } else {
            powerOn(&memory_);
        }
        board_.emplace(config_, *state);
        if (!board_->failure().empty()) {
            boardFailure(board_->failure(), STATUS_BOARD_FAILED);
        }
    }

    Board &board() { return *board_; }

private:
    Config config_;
    StateFile file_;
    BoardState memory_{};
    std::optional<Board> board_;
};

} // namespace

Board &boardFromEnvironment()
{
    static OwnBoard own;
    return own.board();
}

} // namespace board
