// The board tool's option parser against random command lines: it must
// accept or refuse each with a message, never crash or hang, and what it
// accepts must reach the program unchanged.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "board/config.h"
#include "tools/run_options.h"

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
        if (tools::parseRunOptions(args, &config, &error)) {
            accepted++;
            // What was accepted is in range.
            EXPECT_LE(config.input.volts, 5.0);
            EXPECT_GE(config.input.volts, 0.0);
            EXPECT_LE(config.faults.bitErrorRate, 1.0);
            // It reaches the program as it was parsed.
            board::Config decoded;
            std::string why;
            ASSERT_TRUE(board::decodeConfig(board::encodeConfig(config), &decoded, &why)) << why;
            EXPECT_EQ(board::encodeConfig(decoded), board::encodeConfig(config));
        } else {
            refused++;
            EXPECT_FALSE(error.empty());
        }
    }
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

} // namespace
