#include "tools/waveform_svg.h"

#include "tools/input_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace {

struct Change {
    double t;
    char value;
};

using Waves = std::map<std::string, std::vector<Change>>;

// A VCD timestamp: a whole number of nanoseconds, nothing else.
bool timestamp(const std::string &text, double *t)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *t = static_cast<double>(std::stoull(text));
    return true;
}

// The latest time a trace of the board can hold: 2^53 ns (104 days), past
// which a double no longer tells one nanosecond from the next.
constexpr double LATEST_NS = 9007199254740992.0;
// The most changes of the converter's wires read before the first read ends:
// a read of the board has about 150, the set-up before it a handful.
constexpr size_t MOST_CHANGES = 100000;

// The converter's wires that the picture draws.
bool drawn(const std::string &name)
{
    for (const char *wire : {"CS", "CLK", "DIO_host", "DIO_adc", "DIO", "sample"}) {
        if (name == wire) {
            return true;
        }
    }
    return false;
}

// Reads the trace as it goes and stops once the first complete read (chip
// select from high to low and back) is in: a day-long trace costs no more
// than its first read.
bool readVcd(const std::string &path, Waves *waves, std::string *error)
{
    std::ifstream in;
    if (!tools::openRegularInput("--svg", path, &in, error)) {
        return false;
    }
    std::map<std::string, std::string> names;
    double t = 0, last = 0;
    char cs = 'x';
    bool selected = false, done = false;
    size_t number = 0, changes = 0;
    for (std::string line; !done && std::getline(in, line);) {
        number++;
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var") {
            std::string type, width, id, name;
            words >> type >> width >> id >> name;
            if (drawn(name)) {
                names[id] = name;
            }
        } else if (!first.empty() && first[0] == '#') {
            if (!timestamp(first.substr(1), &t)) {
                *error = path + ": line " + std::to_string(number) + " has a bad timestamp '" +
                         first.substr(0, 40) + "'";
                return false;
            }
            if (t < last) {
                *error = path + ": line " + std::to_string(number) +
                         " is earlier than the time before it";
                return false;
            }
            last = t;
            if (t > LATEST_NS) {
                *error = path + ": line " + std::to_string(number) + " has the time '" +
                         first.substr(0, 40) + "', past what a trace of the board can hold (" +
                         "2^53 ns, about 104 days)";
                return false;
            }
            done = selected && cs == '1';
        } else if (first.size() >= 2 && std::string("01xz").find(first[0]) != std::string::npos) {
            auto it = names.find(first.substr(1));
            if (it != names.end()) {
                if (++changes > MOST_CHANGES) {
                    *error = path + " has more than " + std::to_string(MOST_CHANGES) +
                             " changes of the converter's wires before its first read ends: not "
                             "a trace of the voltmeter board";
                    return false;
                }
                (*waves)[it->second].push_back({t, first[0]});
                if (it->second == "CS") {
                    selected = selected || (cs == '1' && first[0] == '0');
                    cs = first[0];
                }
            }
        }
    }
    if (waves->count("CS") == 0 || waves->count("CLK") == 0) {
        *error = path + " has no CS and CLK signals: not a trace of the voltmeter board";
        return false;
    }
    return true;
}

char valueAt(const std::vector<Change> &wave, double t)
{
    char v = 'x';
    for (const Change &c : wave) {
        if (c.t > t) {
            break;
        }
        v = c.value;
    }
    return v;
}

const char *const COMMAND_LABELS[3] = {"start", "SGL/DIF", "ODD/SIGN"};
const char *const SAMPLE_LABELS[16] = {"B7", "B6", "B5", "B4", "B3", "B2", "B1", "B0",
                                       "B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"};


// The picture of one read: where each thing goes, and what draws it.
struct Lane {
    const char *signal;
    const char *label;
    const char *colour;
};
const Lane LANES[] = {{"CS", "CS", "#1f5fa8"},
                      {"CLK", "CLK", "#1f5fa8"},
                      {"DIO_host", "DI (host)", "#b3541e"},
                      {"DIO_adc", "DO (ADC0832)", "#2e7d32"},
                      {"DIO", "data line", "#444444"}};
constexpr int LANE_COUNT = sizeof LANES / sizeof LANES[0];

// A stretch of the time axis: drawn to scale, or a stall shown as a break
// of fixed width.
struct Segment {
    double from, to;
    bool broken;
    double x0, x1; // where it is drawn
};

// A gap between two changes is drawn as a break when it is longer than this
// and than BREAK_FACTOR times the read's median gap: a stalled host.
constexpr double BREAK_AFTER_NS = 100000;
constexpr double BREAK_FACTOR = 20;
constexpr double BREAK_WIDTH = 36;

class ReadPicture {
public:
    ReadPicture(Waves &waves, double begin, double end, double t0, double t1)
        : waves_(waves), begin_(begin), end_(end), t0_(t0), t1_(t1)
    {
        layOut();
        char clk = '0';
        for (const Change &c : waves_["CLK"]) {
            if (c.t > begin_ && c.t < end_ && c.value == '1' && clk == '0') {
                rises_.push_back(c.t);
            }
            clk = c.value;
        }
        for (const Change &c : waves_["sample"]) {
            if (c.t > begin_ && c.t < end_ && c.value == '1') {
                samples_.push_back(c.t);
            }
        }
    }

    std::string draw()
    {
        header();
        breaks();
        pulses();
        for (int lane = 0; lane < LANE_COUNT; lane++) {
            wave(lane);
        }
        contention();
        axisAndLegend();
        samples();
        out_ << "</svg>\n";
        return out_.str();
    }

private:
    static constexpr double LEFT = 110, WIDTH = 1180, LANE_HEIGHT = 46, TOP = 70;
    // Where t is drawn: to scale within a segment, a break squeezed.
    double x(double t) const
    {
        auto it = std::lower_bound(segments_.begin(), segments_.end(), t,
                                   [](const Segment &seg, double at) { return seg.to < at; });
        if (it == segments_.end()) {
            return LEFT + WIDTH;
        }
        const Segment &seg = *it;
        double span = seg.to - seg.from;
        double f = span > 0 ? (std::max(t, seg.from) - seg.from) / span : 0;
        return seg.x0 + f * (seg.x1 - seg.x0);
    }
    void layOut();
    double height() const { return TOP + LANE_COUNT * LANE_HEIGHT + 130; }
    template <typename... Args> void put(const char *pattern, Args... args)
    {
        snprintf(buf_, sizeof buf_, pattern, args...);
        out_ << buf_;
    }

    void header();
    void breaks();
    void pulses();
    void wave(int lane);
    void contention();
    void axisAndLegend();
    void samples();

    Waves &waves_;
    double begin_, end_, t0_, t1_;
    std::vector<double> rises_, samples_;
    std::vector<Segment> segments_;
    std::ostringstream out_;
    char buf_[2048];
};

// The time axis in segments: every gap between the drawn wires' changes
// that a stalled host left (see BREAK_AFTER_NS) becomes a break of fixed
// width; the rest shares the width in proportion to its time.
void ReadPicture::layOut()
{
    std::vector<double> times = {t0_, t1_};
    for (const Lane &lane : LANES) {
        for (const Change &c : waves_[lane.signal]) {
            if (c.t > t0_ && c.t < t1_) {
                times.push_back(c.t);
            }
        }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<double> gaps;
    for (size_t i = 0; i + 1 < times.size(); i++) {
        gaps.push_back(times[i + 1] - times[i]);
    }
    std::vector<double> sorted = gaps;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2),
                     sorted.end());
    double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    double breakAfter = std::max(BREAK_AFTER_NS, BREAK_FACTOR * median);
    double scaled = 0;
    int broken = 0;
    double from = times.front();
    for (size_t i = 0; i < gaps.size(); i++) {
        if (gaps[i] > breakAfter) {
            if (times[i] > from) {
                segments_.push_back({from, times[i], false, 0, 0});
                scaled += times[i] - from;
            }
            segments_.push_back({times[i], times[i + 1], true, 0, 0});
            broken++;
            from = times[i + 1];
        }
    }
    if (t1_ > from || segments_.empty()) {
        segments_.push_back({from, t1_, false, 0, 0});
        scaled += t1_ - from;
    }
    double breakWidth = std::min(BREAK_WIDTH, WIDTH / 2 / std::max(broken, 1));
    double perNs = scaled > 0 ? (WIDTH - broken * breakWidth) / scaled : 0;
    double at = LEFT;
    for (Segment &seg : segments_) {
        seg.x0 = at;
        at += seg.broken ? breakWidth : (seg.to - seg.from) * perNs;
        seg.x1 = at;
    }
}

// A duration in the unit that suits it.
std::string duration(double ns)
{
    char text[64];
    if (ns < 1e6) {
        snprintf(text, sizeof text, "%.0f us", ns / 1e3);
    } else if (ns < 1e9) {
        snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    } else {
        snprintf(text, sizeof text, "%.3f s", ns / 1e9);
    }
    return text;
}

// Each break: shaded across the lanes, its length written above them.
void ReadPicture::breaks()
{
    for (const Segment &seg : segments_) {
        if (!seg.broken) {
            continue;
        }
        put("<rect x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"%.0f\" fill=\"#f3f3f3\"/>\n"
            "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\" font-size=\"9\" "
            "fill=\"#777\">%s</text>\n",
            seg.x0, TOP - 4, seg.x1 - seg.x0, LANE_COUNT * LANE_HEIGHT + 4,
            (seg.x0 + seg.x1) / 2, TOP - 16,
            ("// " + duration(seg.to - seg.from) + " //").c_str());
    }
}

// The frame and the title: how many pulses and samples, and the code read.
void ReadPicture::header()
{
    put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, sans-serif\" "
        "font-size=\"12\">\n"
        "<title>One ADC0832 read on the simulated board</title>\n"
        "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
        LEFT + WIDTH + 20, height(), LEFT + WIDTH + 20, height());
    int code = 0;
    for (size_t i = 0; i < samples_.size() && i < 8; i++) {
        code = code << 1 | (valueAt(waves_["DIO"], samples_[i]) == '1');
    }
    put("<text x=\"%.0f\" y=\"24\" font-size=\"16\" font-weight=\"bold\">ADC0832 read of "
        "channel 0: %zu clock pulses, %zu samples, code %d</text>\n"
        "<text x=\"%.0f\" y=\"44\" fill=\"#555\">command start, SGL/DIF, ODD/SIGN on rising "
        "edges; the converter answers B7..B0 then B1..B7 on falling edges (%.1f us)</text>\n",
        LEFT, rises_.size(), samples_.size(), code, LEFT, (end_ - begin_) / 1000.0);
}

// Clock pulses: numbers and guide lines at the rising edges, and the
// command bits latched on the first three.
void ReadPicture::pulses()
{
    for (size_t i = 0; i < rises_.size() && i < 19; i++) {
        double px = x(rises_[i]);
        put("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#e4e4e4\"/>\n"
            "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\" font-size=\"9\" "
            "fill=\"#999\">%zu</text>\n",
            px, TOP - 6, px, TOP + LANE_COUNT * LANE_HEIGHT, px, TOP - 8, i + 1);
        if (i < 3) {
            put("<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\" font-size=\"10\" "
                "fill=\"#b3541e\">%s</text>\n",
                px, TOP + 2 * LANE_HEIGHT + 4, COMMAND_LABELS[i]);
        }
    }
}

// One signal's lane: its levels, a floating line dashed.
void ReadPicture::wave(int lane)
{
    double y0 = TOP + lane * LANE_HEIGHT;
    double yHigh = y0 + 8, yLow = y0 + LANE_HEIGHT - 12, yMid = (yHigh + yLow) / 2;
    put("<text x=\"8\" y=\"%.0f\" font-weight=\"bold\" fill=\"%s\">%s</text>\n", yMid + 4,
        LANES[lane].colour, LANES[lane].label);
    const std::vector<Change> &wave = waves_[LANES[lane].signal];
    char v = valueAt(wave, t0_);
    double from = t0_;
    std::ostringstream path;
    auto levelY = [&](char c) { return c == '1' ? yHigh : (c == '0' ? yLow : yMid); };
    path << "M" << x(t0_) << "," << levelY(v);
    std::ostringstream floats;
    auto segmentEnd = [&](double until) {
        if (v == 'z' || v == 'x') {
            floats << "<line x1=\"" << x(from) << "\" y1=\"" << yMid << "\" x2=\"" << x(until)
                   << "\" y2=\"" << yMid << "\" stroke=\"#999\" stroke-dasharray=\"4,3\"/>\n";
        }
    };
    for (const Change &c : wave) {
        if (c.t <= t0_ || c.t >= t1_ || c.value == v) {
            continue;
        }
        segmentEnd(c.t);
        // A floating line is drawn dashed only.
        path << (v == 'z' || v == 'x' ? " M" : " L") << x(c.t) << "," << levelY(v) << " L"
             << x(c.t) << "," << levelY(c.value);
        v = c.value;
        from = c.t;
    }
    segmentEnd(t1_);
    path << (v == 'z' || v == 'x' ? " M" : " L") << x(t1_) << "," << levelY(v);
    out_ << "<path d=\"" << path.str() << "\" fill=\"none\" stroke=\"" << LANES[lane].colour
         << "\" stroke-width=\"1.6\"/>\n"
         << floats.str();
}

// Contention: where the host and the converter both drive the line, shaded
// across the data lanes; darker where their levels differ.
void ReadPicture::contention()
{
    const std::vector<Change> &host = waves_["DIO_host"], &adc = waves_["DIO_adc"];
    std::vector<double> edges = {t0_, t1_};
    for (const std::vector<Change> *w : {&host, &adc}) {
        for (const Change &c : *w) {
            if (c.t > t0_ && c.t < t1_) {
                edges.push_back(c.t);
            }
        }
    }
    std::sort(edges.begin(), edges.end());
    double yTop = TOP + 2 * LANE_HEIGHT, yBottom = TOP + LANE_COUNT * LANE_HEIGHT;
    for (size_t i = 0; i + 1 < edges.size(); i++) {
        double mid = (edges[i] + edges[i + 1]) / 2;
        char h = valueAt(host, mid), a = valueAt(adc, mid);
        bool both = (h == '0' || h == '1') && (a == '0' || a == '1');
        if (both && edges[i + 1] > edges[i]) {
            put("<rect x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"%.0f\" "
                "fill=\"%s\" opacity=\"0.35\"/>\n",
                x(edges[i]), yTop, x(edges[i + 1]) - x(edges[i]), yBottom - yTop,
                h != a ? "#e53935" : "#ffb74d");
        }
    }
}

// The time axis, in microseconds from chip select falling, and the legend.
void ReadPicture::axisAndLegend()
{
    double yAxis = TOP + LANE_COUNT * LANE_HEIGHT + 34;
    // The axis line, interrupted at each break.
    for (const Segment &seg : segments_) {
        if (!seg.broken && seg.to > begin_) {
            put("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#333\"/>\n",
                x(std::max(seg.from, begin_)), yAxis, seg.x1, yAxis);
        }
    }
    // Ticks 1, 2 or 5 times a power of ten apart, about a dozen over the
    // time drawn to scale, in each segment that is.
    double scaled = 0;
    for (const Segment &seg : segments_) {
        scaled += seg.broken ? 0 : seg.to - std::max(seg.from, begin_);
    }
    double step = 1000; // ns
    for (double unit = 1000; step * 12 < scaled; unit *= 10) {
        for (double m : {1.0, 2.0, 5.0}) {
            step = unit * m;
            if (step * 12 >= scaled) {
                break;
            }
        }
    }
    for (const Segment &seg : segments_) {
        if (seg.broken || seg.to < begin_) {
            continue;
        }
        double first = std::ceil((std::max(seg.from, begin_) - begin_) / step) * step;
        for (double since = first; begin_ + since <= seg.to; since += step) {
            double px = x(begin_ + since);
            put("<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#333\"/>\n"
                "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\" font-size=\"10\">%.0f"
                "</text>\n",
                px, yAxis, px, yAxis + 5, px, yAxis + 17, since / 1000);
        }
    }
    put("<text x=\"%.0f\" y=\"%.0f\" font-size=\"10\">us after CS falls</text>\n", x(t1_) - 90,
        yAxis + 30);
    double yLegend = yAxis + 48, lx = LEFT;
    put("<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#444\" "
        "stroke-width=\"1.6\"/><text x=\"%.0f\" y=\"%.0f\">driven</text>\n"
        "<line x1=\"%.0f\" y1=\"%.0f\" x2=\"%.0f\" y2=\"%.0f\" stroke=\"#999\" "
        "stroke-dasharray=\"4,3\"/><text x=\"%.0f\" y=\"%.0f\">high impedance (not "
        "driven)</text>\n"
        "<rect x=\"%.0f\" y=\"%.0f\" width=\"24\" height=\"10\" fill=\"#ffb74d\" "
        "opacity=\"0.35\"/><text x=\"%.0f\" y=\"%.0f\">both drive the line</text>\n"
        "<rect x=\"%.0f\" y=\"%.0f\" width=\"24\" height=\"10\" fill=\"#e53935\" "
        "opacity=\"0.35\"/><text x=\"%.0f\" y=\"%.0f\">... at different levels "
        "(contention)</text>\n"
        "<circle cx=\"%.0f\" cy=\"%.0f\" r=\"3.5\" fill=\"#d32f2f\"/><text x=\"%.0f\" "
        "y=\"%.0f\">a sample the host takes</text>\n",
        lx, yLegend, lx + 24, yLegend, lx + 30, yLegend + 4, lx + 110, yLegend, lx + 134, yLegend,
        lx + 140, yLegend + 4, lx + 360, yLegend - 5, lx + 390, yLegend + 4, lx + 540, yLegend - 5,
        lx + 570, yLegend + 4, lx + 820, yLegend, lx + 830, yLegend + 4);
}

// Samples: a dot on the data line where the host reads it, with the bit.
void ReadPicture::samples()
{
    double yLine = TOP + (LANE_COUNT - 1) * LANE_HEIGHT;
    for (size_t i = 0; i < samples_.size(); i++) {
        char v = valueAt(waves_["DIO"], samples_[i]);
        double cy = v == '1' ? yLine + 8 : yLine + LANE_HEIGHT - 12;
        bool first = i < 8;
        put("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3.5\" fill=\"#d32f2f\"/>\n"
            "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\" font-size=\"10\" "
            "fill=\"%s\">%s=%c</text>\n",
            x(samples_[i]), cy, x(samples_[i]) + (i == 8 ? 12 : 0),
            first ? yLine + LANE_HEIGHT + 6 : yLine + LANE_HEIGHT + 20,
            first ? "#2e7d32" : "#6a1b9a", i < 16 ? SAMPLE_LABELS[i] : "?", v);
    }
    put("<text x=\"%.0f\" y=\"%.0f\" fill=\"#d32f2f\">samples (red dots): the first copy "
        "MSB first (green), the second LSB first (purple), B0 sampled twice</text>\n",
        LEFT, height() - 12);
}

} // namespace

bool conversionSvg(const std::string &path, std::string *svg, std::string *error)
{
    Waves waves;
    if (!readVcd(path, &waves, error)) {
        return false;
    }
    // The first read: CS from high to low, then back high.
    double begin = -1, end = -1;
    char cs = 'x';
    for (const Change &c : waves["CS"]) {
        if (cs == '1' && c.value == '0' && begin < 0) {
            begin = c.t;
        } else if (begin >= 0 && c.value == '1') {
            end = c.t;
            break;
        }
        cs = c.value;
    }
    if (end < 0) {
        *error = path + " holds no complete read (chip select low, then high)";
        return false;
    }
    // A margin either side: 4 % of the read, less its long stalls (drawn
    // as breaks).
    std::vector<double> clock = {begin, end};
    for (const Change &c : waves["CLK"]) {
        if (c.t > begin && c.t < end) {
            clock.push_back(c.t);
        }
    }
    std::sort(clock.begin(), clock.end());
    double active = end - begin;
    for (size_t i = 0; i + 1 < clock.size(); i++) {
        if (clock[i + 1] - clock[i] > BREAK_AFTER_NS) {
            active -= clock[i + 1] - clock[i];
        }
    }
    double margin = active * 0.04;
    double t0 = begin - margin, t1 = end + margin;
    // From after chip select last rose: the set-up before the first read
    // (CS made an output) is not part of the read.
    for (const Change &c : waves["CS"]) {
        if (c.t < begin && c.t > t0) {
            t0 = c.t + (begin - c.t) * 0.1;
        }
    }
    *svg = ReadPicture(waves, begin, end, t0, t1).draw();
    return true;
}
