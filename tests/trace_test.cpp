// The board's trace of a run: the wires as the converter and the bus see
// them, its pictures, and what sigrok-cli decodes of it.
#include "voltmeter_fixture.h"
#include "vcd_reader.h"

namespace {

// From the first chip-select fall to the rise after it, in ns of the trace.
uint64_t firstReadNs(const std::vector<Change> &changes)
{
    char cs = 'x';
    uint64_t fell = 0;
    for (const Change &c : changes) {
        if (c.signal != "CS") {
            continue;
        }
        if (cs == '1' && c.value == '0') {
            fell = c.t;
        } else if (cs == '0' && c.value == '1' && fell != 0) {
            return c.t - fell;
        }
        cs = c.value;
    }
    return 0;
}

// In real time a GPIO call lasts what --gpio-call-ns says, as on a slow Pi:
// at a Pi Zero's 7 us a call, one read of the converter takes over 0.5 ms.
TEST_F(Voltmeter, SlowGpioCallsInRealTimeLengthenTheRead)
{
    std::string vcd = dir_ + "/wires.vcd";
    std::vector<std::string> words =
        onTarget({BOARD_TOOL_PATH, "run", "--state", state_, "--clock", "real", "--gpio-call-ns",
                  "7000", "--code", "178", "--cycles", "1", "--trace", vcd, "--"});
    for (const std::string &w : onTarget({VOLTMETER_PATH})) {
        words.push_back(w);
    }
    Result r = runCommand(words);
    ASSERT_EQ(r.status, 130) << r.err;
    std::map<std::string, std::string> vars;
    uint64_t readNs = firstReadNs(readVcd(vcd, &vars));
    unlink(vcd.c_str());
    EXPECT_GT(readNs, 500u * 1000u);
}

// The trace's header names the backpack's address as the board has it.
TEST_F(Voltmeter, TraceNamesTheBackpacksAddress)
{
    std::string vcd = dir_ + "/wires.vcd";
    run({"--code", "1", "--cycles", "1", "--fault", "expander-address=0x3f", "--trace", vcd});
    std::ifstream in(vcd);
    std::string first;
    std::getline(in, first);
    unlink(vcd.c_str());
    EXPECT_NE(first.find("PCF8574 at 0x3F"), std::string::npos) << first;
}

TEST_F(Voltmeter, TraceShowsOneReadAsTheConverterSeesIt)
{
    std::string vcd = dir_ + "/wires.vcd";
    Result r = run({"--code", "178", "--cycles", "1", "--trace", vcd});
    ASSERT_EQ(r.status, 130);
    std::map<std::string, std::string> vars;
    std::vector<Change> changes = readVcd(vcd, &vars);
    unlink(vcd.c_str());
    for (const char *name : {"CS", "CLK", "DIO_host", "DIO_adc", "DIO", "sample", "RS", "RW", "E",
                             "BL", "D4", "D5", "D6", "D7", "busy", "nak", "A6", "A0"}) {
        EXPECT_EQ(vars.count(name), 1u) << name;
    }
    // The read: from chip select falling (high to low) to rising.
    size_t begin = 0;
    char cs = 'x';
    for (; begin < changes.size(); begin++) {
        if (changes[begin].signal == "CS") {
            if (cs == '1' && changes[begin].value == '0') {
                break;
            }
            cs = changes[begin].value;
        }
    }
    ASSERT_LT(begin, changes.size());
    int rises = 0, falls = 0;
    char clk = '0', dio = 'x';
    std::vector<int> fallsAtSample;
    std::vector<int> levels;
    bool ended = false;
    for (size_t i = begin + 1; i < changes.size() && !ended; i++) {
        const Change &c = changes[i];
        if (c.signal == "CS") {
            ended = true;
        } else if (c.signal == "CLK") {
            if (c.value == '1' && clk == '0') {
                rises++;
            } else if (c.value == '0' && clk == '1') {
                falls++;
            }
            clk = c.value;
        } else if (c.signal == "DIO") {
            dio = c.value;
        } else if (c.signal == "sample" && c.value == '1') {
            EXPECT_EQ(clk, '0') << "samples are taken with the clock low";
            fallsAtSample.push_back(falls);
            levels.push_back(dio == '1');
        }
    }
    EXPECT_TRUE(ended) << "chip select stays low for the whole read, then rises";
    EXPECT_EQ(rises, 19);
    // The first copy after the falling edges of pulses 4 to 11; the second
    // starts with B0 again before pulse 12, then after pulses 12 to 18.
    std::vector<int> expectedFalls = {4, 5, 6, 7, 8, 9, 10, 11, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_EQ(fallsAtSample, expectedFalls);
    EXPECT_EQ(levels, (std::vector<int>{1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1}));
}

TEST_F(Voltmeter, TraceDrawsAsAnSvgOfOneConversion)
{
    std::string vcd = dir_ + "/wires.vcd";
    ASSERT_EQ(run({"--code", "178", "--cycles", "1", "--trace", vcd}).status, 130);
    Result svg = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", vcd}));
    unlink(vcd.c_str());
    EXPECT_EQ(svg.status, 0);
    EXPECT_EQ(svg.out.rfind("<svg", 0), 0u);
    EXPECT_NE(svg.out.find("19 clock pulses, 16 samples, code 178"), std::string::npos);
    for (const char *label : {"start", "SGL/DIF", "ODD/SIGN", "B7=1", "B0=0"}) {
        EXPECT_NE(svg.out.find(label), std::string::npos) << label;
    }
    Result notATrace = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", "/etc/hostname"}));
    EXPECT_EQ(notATrace.status, 2);
}

// A read stalled for 10 s (or for a day, in a trace made by hand): the stall
// is drawn as a break in the time axis, the ticks chosen for what is drawn to
// scale, and the picture is no larger than an ordinary read's.
TEST_F(Voltmeter, TraceSvgOfALongStallDrawsItAsABreak)
{
    std::string vcd = dir_ + "/stall.vcd";
    ASSERT_EQ(run({"--code", "100", "--cycles", "1", "--fault", "pause-in-read=1:10000000",
                   "--trace", vcd})
                  .status,
              130);
    Result svg = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", vcd}));
    unlink(vcd.c_str());
    EXPECT_EQ(svg.status, 0) << svg.err;
    EXPECT_NE(svg.out.find("19 clock pulses, 16 samples"), std::string::npos);
    EXPECT_NE(svg.out.find("// 10.000 s //"), std::string::npos);
    EXPECT_LT(svg.out.size(), 20000u);

    std::string day = dir_ + "/day.vcd";
    std::string text = "$var wire 1 ! CS $end\n$var wire 1 \" CLK $end\n#0\n1!\n0\"\n#1000\n0!\n";
    for (int pulse = 0; pulse < 19; pulse++) {
        uint64_t t = 3000 + pulse * 4000ull + (pulse >= 10 ? 86400000000000ull : 0);
        text += "#" + std::to_string(t) + "\n1\"\n#" + std::to_string(t + 2000) + "\n0\"\n";
    }
    text += "#86400000090000\n1!\n";
    FILE *f = fopen(day.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    Result drawn = runCommand(onTarget({BOARD_TOOL_PATH, "trace", "--svg", day}));
    unlink(day.c_str());
    EXPECT_EQ(drawn.status, 0) << drawn.err;
    EXPECT_NE(drawn.out.find("// 86400.000 s //"), std::string::npos);
    EXPECT_LT(drawn.out.size(), 20000u);
}

// The trace as Debian's sigrok-cli reads it: its SPI decoder finds the code
// of a read (the answer signal as chip select), its I2C decoder the writes
// to 0x27 from SCL and SDA.
TEST_F(Voltmeter, TraceDecodesInSigrok)
{
    if (runCommand({"sh", "-c", "command -v sigrok-cli"}).status != 0) {
        GTEST_SKIP() << "sigrok-cli is not installed";
    }
    std::string vcd = dir_ + "/wires.vcd";
    ASSERT_EQ(run({"--code", "178", "--cycles", "1", "--trace", vcd}).status, 130);
    Result spi = runCommand({"sigrok-cli", "-I", "vcd:downsample=50", "-i", vcd, "-P",
                             "spi:clk=CLK:miso=DIO:cs=answer:cpol=0:cpha=0", "-A", "spi=miso-data"});
    Result i2c = runCommand({"sigrok-cli", "-I", "vcd:downsample=50", "-i", vcd, "-P",
                             "i2c:scl=SCL:sda=SDA", "-A", "i2c=address-write:data-write"});
    unlink(vcd.c_str());
    EXPECT_EQ(spi.status, 0) << spi.err;
    EXPECT_EQ(spi.out.rfind("spi-1: B2\n", 0), 0u) << spi.out; // 178
    EXPECT_EQ(i2c.status, 0) << i2c.err;
    EXPECT_NE(i2c.out.find("i2c-1: Address write: 27\n"), std::string::npos) << i2c.out;
    EXPECT_NE(i2c.out.find("i2c-1: Data write: "), std::string::npos) << i2c.out;
    EXPECT_EQ(i2c.out.find("Address write: 3"), std::string::npos) << "only 0x27 is written";

    // Each transaction's bytes one by one, and what they carry to the
    // display: on NXP's part one write call is one transaction, so the
    // caption's characters are the nibbles of one transaction, latched
    // where E falls (port bit 2) with RS (bit 0) high.
    std::vector<std::vector<unsigned>> transactions;
    std::istringstream lines(i2c.out);
    for (std::string line; std::getline(lines, line);) {
        unsigned byte = 0;
        if (line == "i2c-1: Address write: 27") {
            transactions.emplace_back();
        } else if (sscanf(line.c_str(), "i2c-1: Data write: %x", &byte) == 1 && !transactions.empty()) {
            transactions.back().push_back(byte);
        }
    }
    std::string caption;
    for (const std::vector<unsigned> &bytes : transactions) {
        std::string text;
        int high = -1;
        for (size_t k = 1; k < bytes.size(); k++) {
            bool fell = (bytes[k - 1] & 0x04) != 0 && (bytes[k] & 0x04) == 0;
            if (!fell || (bytes[k] & 0x01) == 0) {
                continue;
            }
            if (high < 0) {
                high = static_cast<int>(bytes[k] >> 4);
            } else {
                text += static_cast<char>(high << 4 | static_cast<int>(bytes[k] >> 4));
                high = -1;
            }
        }
        if (text.find("ADC0832 DVM 5V") != std::string::npos) {
            caption = text;
            EXPECT_GE(bytes.size(), 14u * 4) << "the caption in one transaction";
        }
    }
    EXPECT_EQ(caption, "ADC0832 DVM 5V") << i2c.out.substr(0, 2000);
}

} // namespace
