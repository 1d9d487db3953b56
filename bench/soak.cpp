// A day on the bench in a few minutes: the voltmeter itself runs in this
// process on the simulated board, in virtual time, while random faults of
// every kind the board can inject in-process hit it. After each cycle the
// display is read and checked against what the converter really held.
//
// usage: soak [CYCLES] [SEED] [emulated]   (default 864000 cycles: 24 h of 100 ms)
// "emulated": under qemu-user the resident size is the emulator's, whose
// translation cache grows: it is reported but not judged.
// Exits non-zero when a wrong number was shown that the two-copy check could
// have caught, a fault was not repaired in time, or memory grew.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "board/board.h"
#include "backends/sim/sim.h"
#include "board/state.h"
#include "harness.h"
#include "platform/platform.h"



namespace {

using board::FaultKind;

constexpr uint64_t MS = 1000000;
using wiring::CAPTION;

// Resident pages, read without stdio (which would allocate).
long residentPages()
{
    char text[128] = {};
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) {
        return 0;
    }
    const char *p = strchr(text, ' ');
    return p != nullptr ? atol(p + 1) : 0;
}

struct Soak {
    board::BoardState *state;
    board::Board *board;
    uint64_t cycles;
    uint64_t seed;
    uint64_t rng;

    uint64_t cycle = 0;
    // Faults.
    uint64_t injected[6] = {};
    uint64_t repaired[6] = {};
    uint64_t worstRepairNs[6] = {};
    // A display fault under way: no reading is judged until its window
    // closes, when the display must be right again.
    int pendingKind = -1;
    uint64_t pendingStartNs = 0;
    uint64_t anchorNs = 0;     // from when the repair time counts (0: not yet)
    uint64_t nakTarget = 0;
    uint64_t lastWrongNs = 0;
    // Readings.
    uint64_t markers = 0, right = 0, uncaught = 0, drooped = 0, wrong = 0, unrepaired = 0;
    uint64_t lastDroops = 0;
    // Resources.
    unsigned long allocationsAtStart = 0, allocationsAtEnd = 0;
    long residentAtStart = 0, residentAtEnd = 0;

    // How long after its anchor a fault may take to be repaired: a glitch
    // within 2 s of happening, a power cycle within 1 s of power returning,
    // a burst of NAKs within 2 s of its last one.
    static uint64_t limitNs(int kind)
    {
        return kind == static_cast<int>(FaultKind::PowerCycle) ? 1000 * MS : 2000 * MS;
    }

    uint64_t next()
    {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng;
    }

    void schedule()
    {
        // About one fault every 300 cycles (30 s), of a random kind.
        if (pendingKind >= 0 || next() % 300 != 0) {
            return;
        }
        const FaultKind kinds[5] = {FaultKind::PowerCycle, FaultKind::Glitch, FaultKind::NakBurst,
                                    FaultKind::PauseInRead, FaultKind::BadRead};
        FaultKind kind = kinds[next() % 5];
        uint64_t amount = 0;
        switch (kind) {
        case FaultKind::PowerCycle:
            amount = 50 + next() % 900; // ms
            break;
        case FaultKind::NakBurst:
            amount = 1 + next() % 40;
            break;
        case FaultKind::PauseInRead:
            amount = 10 + next() % 400; // us
            break;
        default:
            break;
        }
        board->faults().add({kind, board->runConversions() + 1, amount});
        if (kind == FaultKind::PowerCycle || kind == FaultKind::Glitch ||
            kind == FaultKind::NakBurst) {
            // It strikes at the next read, after the delay this hook runs in.
            pendingKind = static_cast<int>(kind);
            pendingStartNs = state->nowNs + 100 * MS;
            anchorNs = kind == FaultKind::Glitch ? pendingStartNs : 0;
            nakTarget = state->stats.injectedNaks + amount;
            lastWrongNs = 0;
        }
        if (getenv("SOAK_TRACE") != nullptr) {
            fprintf(stderr, "cycle %" PRIu64 ": fault %d amount %" PRIu64 "\n", cycle + 1,
                    static_cast<int>(kind), amount);
        }
        injected[static_cast<int>(kind)]++;
    }

    // Row 0 and row 1 as shown, into a fixed buffer.
    void shown(char rows[2][17])
    {
        const board::Hd44780 &lcd = board->controller();
        for (int r = 0; r < 2; r++) {
            for (int c = 0; c < 16; c++) {
                rows[r][c] = static_cast<char>(lcd.shown(r, c));
            }
            rows[r][16] = '\0';
        }
    }

    void check()
    {
        char rows[2][17];
        shown(rows);
        int truth = state->adc.sampled;
        char expected[32];
        snprintf(expected, sizeof expected, "Voltage: %2.2f V ",
                 static_cast<double>(static_cast<float>(truth * (5.0 / 255))));
        bool marker = strcmp(rows[0], "Voltage: -.-- V ") == 0;
        bool ok = (marker || strcmp(rows[0], expected) == 0) && strcmp(rows[1], CAPTION) == 0;
        // A number that differs from the sample only by the flips the two
        // copies cannot catch is what the program read: the display is right.
        bool uncatchable = false;
        if (!ok && rows[0][9] != '-' && strcmp(rows[1], CAPTION) == 0) {
            double shownVolts = atof(rows[0] + 9);
            int code = static_cast<int>(shownVolts * 51.0 + 0.5);
            uncatchable = (code ^ state->adc.code) == board->faults().uncaughtFlips();
        }

        if (pendingKind >= 0) {
            uint64_t now = state->nowNs;
            if (anchorNs == 0 && pendingKind == static_cast<int>(FaultKind::PowerCycle) &&
                board->faults().powerReturnedNs() > pendingStartNs) {
                anchorNs = board->faults().powerReturnedNs();
            }
            if (anchorNs == 0 && pendingKind == static_cast<int>(FaultKind::NakBurst) &&
                state->stats.injectedNaks >= nakTarget) {
                anchorNs = now;
            }
            if (!ok && !uncatchable) {
                lastWrongNs = now;
            }
            if (anchorNs != 0 && now > anchorNs + limitNs(pendingKind)) {
                if (ok || uncatchable) {
                    repaired[pendingKind]++;
                    uint64_t took = lastWrongNs > anchorNs ? lastWrongNs - anchorNs + 100 * MS : 0;
                    if (took > worstRepairNs[pendingKind]) {
                        worstRepairNs[pendingKind] = took;
                    }
                } else {
                    unrepaired++;
                }
                pendingKind = -1;
            } else if (now - pendingStartNs > 30000 * MS) {
                unrepaired++;
                pendingKind = -1;
            }
            lastDroops = state->stats.droops;
            return;
        }
        bool droop = state->stats.droops != lastDroops;
        lastDroops = state->stats.droops;
        if (marker) {
            markers++;
            drooped += droop;
        } else if (ok) {
            right++;
        } else if (uncatchable) {
            uncaught++;
        } else if (rows[0][9] != '-' && strcmp(rows[1], CAPTION) == 0) {
            wrong++;
            fprintf(stderr, "cycle %" PRIu64 ": shows '%s', converter held %d\n", cycle, rows[0],
                    truth);
        } else {
            wrong++;
            fprintf(stderr, "cycle %" PRIu64 ": shows '%s' / '%s'\n", cycle, rows[0], rows[1]);
        }
    }

    static void atDelay(void *context)
    {
        auto *s = static_cast<Soak *>(context);
        s->cycle++;
        // Allocations count from cycle 1000; resident memory from a quarter
        // of the run on, when every path (each fault's included) has run.
        if (s->cycle == s->cycles / 4) {
            s->residentAtStart = residentPages();
        }
        if (s->cycle == 1000) {
            s->allocationsAtStart = heapAllocations();
        }
        if (getenv("SOAK_TRACE") != nullptr && s->cycle % 100000 == 0) {
            fprintf(stderr, "cycle %" PRIu64 ": resident pages %ld\n", s->cycle, residentPages());
        }
        if (s->cycle > 1) {
            s->check();
        }
        s->schedule();
        if (s->cycle == s->cycles) {
            // Measured here: leaving the program by an exception allocates.
            s->allocationsAtEnd = heapAllocations();
            s->residentAtEnd = residentPages();
            throw StopRun{};
        }
    }
};

// A fault's name as a key: the command line's, '-' written '_'.
std::string kindKey(int k)
{
    std::string key = board::FAULT_NAMES[k];
    std::replace(key.begin(), key.end(), '-', '_');
    return key;
}

} // namespace

int main(int argc, char **argv)
{
    uint64_t cycles = argc > 1 ? strtoull(argv[1], nullptr, 10) : 864000;
    uint64_t seed = argc > 2 ? strtoull(argv[2], nullptr, 10) : 2026;
    bool emulated = argc > 3 && strcmp(argv[3], "emulated") == 0;
    if (cycles < 2000) {
        fprintf(stderr, "soak: at least 2000 cycles\n");
        return 2;
    }
    static board::BoardState state;
    board::powerOn(&state);
    board::Config config;
    config.clock = board::ClockKind::Virtual;
    config.draw = false;
    config.input = board::AnalogSource{board::AnalogSource::Kind::Sweep};
    config.input.periodNs = 60000 * MS;
    config.faults.bitErrorRate = 1e-4;
    config.faults.bitErrorSeed = seed;
    board::Board board(config, state);
    platform::reset();
    board::useBoard(&board);
    Soak soak{&state, &board, cycles, seed, seed * 2654435761u + 1};
    board::onProgramDelay(&Soak::atDelay, &soak);

    runVoltmeterQuietly();

    unsigned long cycleAllocations = soak.allocationsAtEnd - soak.allocationsAtStart;
    long residentGrowth = soak.residentAtEnd - soak.residentAtStart;
    (void)fflush(stdout);
    const board::Stats &s = state.stats;
    printf("soak: %" PRIu64 " cycles, %.1f h of device time, seed %" PRIu64 "\n", cycles,
           static_cast<double>(state.nowNs) / 3.6e12, seed);
    for (int k = 0; k < 5; k++) {
        printf("fault_%s_injected=%" PRIu64 "\n", kindKey(k).c_str(), soak.injected[k]);
        if (k >= 2) {
            printf("fault_%s_repaired=%" PRIu64 "\nfault_%s_worst_repair_ms=%.0f\n",
                   kindKey(k).c_str(), soak.repaired[k], kindKey(k).c_str(),
                   static_cast<double>(soak.worstRepairNs[k]) / 1e6);
        }
    }
    printf("bit_flips=%" PRIu64 "\nb0_flips=%" PRIu64 "\ndroops=%" PRIu64 "\n", s.bitFlips,
           s.b0Flips, s.droops);
    printf("readings_right=%" PRIu64 "\nreadings_marker=%" PRIu64 "\n", soak.right, soak.markers);
    printf("readings_uncatchable_flips=%" PRIu64 "\nmarkers_after_droop=%" PRIu64 "\n",
           soak.uncaught, soak.drooped);
    printf("readings_wrong=%" PRIu64 "\nfaults_unrepaired=%" PRIu64 "\n", soak.wrong,
           soak.unrepaired);
    printf("busy_violations=%" PRIu64 "\n", s.busyViolations);
    printf("heap_allocations_in_cycles=%lu\nresident_growth_pages=%ld\n", cycleAllocations,
           residentGrowth);
    // The display faults' own limits. The display is read once a cycle, so a
    // repair time is known to within one cycle (100 ms): it is reported as
    // the end of the cycle in which the display was first right again.
    constexpr uint64_t RESOLUTION_NS = 100 * MS;
    bool repairedInTime =
        soak.worstRepairNs[static_cast<int>(FaultKind::Glitch)] <= 2000 * MS + RESOLUTION_NS &&
        soak.worstRepairNs[static_cast<int>(FaultKind::PowerCycle)] <= 1000 * MS + RESOLUTION_NS;
    // Bytes lost while the controller was out of step (after a glitch) are
    // counted as busy violations too: reported, not judged.
    bool passed = soak.wrong == 0 && soak.unrepaired == 0 && repairedInTime &&
                  cycleAllocations == 0 && (residentGrowth <= 0 || emulated);
    printf("soak_passed=%s\n", passed ? "yes" : "no");
    return passed ? 0 : 1;
}
