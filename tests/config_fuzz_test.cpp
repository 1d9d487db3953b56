// The board tool's option parser against random command lines: it must
// accept or refuse each with a message, never crash or hang.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "board/config.h"

namespace {

std::string randomWord(std::mt19937 &random)
{
    static const std::vector<std::string> words = {
        "--state", "--volts", "--code", "--sweep", "--sweep=", "--clock", "--cycles", "--fault",
        "--gpio-call-ns", "--lcd-osc-khz", "--expander", "--no-draw", "--", "-", "=", ":",
        "virtual", "real", "nxp", "ti", "no-gpio", "no-display", "stuck-low", "stuck-high",
        "bad-read=", "bit-errors=", "pause-in-read=", "display-power-cycle=", "display-glitch=",
        "nak-burst=", "kill-in-read=", "0", "1", "255", "256", "-1", "5.0", "5.01", "1e308",
        "nan", "inf", "0x10", "18446744073709551616", "3:", ":4", "1:2:3", "", " ", "\x1f"};
    std::string word = words[random() % words.size()];
    // Glue on a random tail now and then: numbers, separators, bytes.
    int tail = static_cast<int>(random() % 4);
    for (int i = 0; i < tail; i++) {
        const char pieces[] = "0123456789.:=-eE+x \x01\xff";
        word += pieces[random() % (sizeof pieces - 1)];
    }
    return word;
}

TEST(OptionParser, RandomCommandLinesAreAcceptedOrRefusedWithAMessage)
{
    std::mt19937 random(7);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 20000; i++) {
        std::vector<std::string> args;
        int n = static_cast<int>(random() % 7);
        for (int k = 0; k < n; k++) {
            args.push_back(randomWord(random));
        }
        board::Config config;
        std::string error;
        if (board::parseOptions(args, &config, &error)) {
            accepted++;
            // What was accepted is in range.
            EXPECT_LE(config.input.volts, 5.0);
            EXPECT_GE(config.input.volts, 0.0);
            EXPECT_LE(config.faults.bitErrorRate, 1.0);
        } else {
            refused++;
            EXPECT_FALSE(error.empty());
        }
        // The options survive the trip through the environment (the tool
        // refuses a state file name with the separator in it).
        bool separator = false;
        for (const std::string &a : args) {
            separator |= a.find('\x1f') != std::string::npos;
        }
        if (!separator) {
            EXPECT_EQ(board::splitOptions(board::joinOptions(args)), args);
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
