#include "tools/sweep_svg.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "board/chips/adc0832.h"

namespace tools {

namespace {

constexpr double FULL_SCALE = 5.0;
constexpr double STEP = FULL_SCALE / 256; // the converter's step, Vref/256
constexpr int POINTS = 256 * 8;           // eight inputs a step, for the staircase

// What row 0 shows for an input: the converter's code (the board's model of
// it), scaled as the program scales it, 5/255 V a code, to hundredths.
double shown(double volts)
{
    int code = board::Adc0832::codeFor(volts);
    float voltage = static_cast<float>(code * (5.0 / 255));
    char text[16];
    snprintf(text, sizeof text, "%2.2f", static_cast<double>(voltage));
    return atof(text);
}

} // namespace

std::string accuracySvg()
{
    const double left = 70, top = 50, width = 760, upper = 300, gap = 60, lower = 160;
    const double w = left + width + 30, h = top + upper + gap + lower + 60;
    auto x = [&](double volts) { return left + volts / FULL_SCALE * width; };
    auto yUpper = [&](double volts) { return top + upper - volts / FULL_SCALE * upper; };
    const double errTop = top + upper + gap, errRange = 3.0; // steps, either side
    auto yError = [&](double steps) { return errTop + lower / 2 - steps / errRange * (lower / 2); };

    std::ostringstream out;
    char buf[512];
    snprintf(buf, sizeof buf,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
             "viewBox=\"0 0 %.0f %.0f\" font-family=\"DejaVu Sans, sans-serif\" "
             "font-size=\"12\">\n<title>Voltmeter accuracy over all 256 converter steps</title>\n"
             "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n"
             "<text x=\"%.0f\" y=\"24\" font-size=\"16\" font-weight=\"bold\">What row 0 shows "
             "against the input, over all 256 steps</text>\n",
             w, h, w, h, left);
    out << buf;
    // Axes and grid.
    for (int v = 0; v <= 5; v++) {
        snprintf(buf, sizeof buf,
                 "<line x1=\"%.1f\" y1=\"%.0f\" x2=\"%.1f\" y2=\"%.0f\" stroke=\"#e4e4e4\"/>\n"
                 "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>\n"
                 "<text x=\"%.1f\" y=\"%.0f\" text-anchor=\"middle\">%d V</text>\n"
                 "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%d V</text>\n",
                 x(v), top, x(v), errTop + lower, left, yUpper(v), left + width, yUpper(v), x(v),
                 errTop + lower + 18, v, left - 6, yUpper(v) + 4, v);
        out << buf;
    }
    for (int s = -3; s <= 3; s++) {
        snprintf(buf, sizeof buf,
                 "<line x1=\"%.0f\" y1=\"%.1f\" x2=\"%.0f\" y2=\"%.1f\" stroke=\"%s\"/>\n"
                 "<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\">%+d</text>\n",
                 left, yError(s), left + width, yError(s), s == 0 ? "#999" : "#eeeeee", left - 6,
                 yError(s) + 4, s);
        out << buf;
    }
    snprintf(buf, sizeof buf,
             "<text x=\"%.0f\" y=\"%.0f\">shown (blue) and the input (grey), volts</text>\n"
             "<text x=\"%.0f\" y=\"%.0f\">error at the middle of each step, in converter "
             "steps of 5/256 V (the program scales by 5/255, hence the slope)</text>\n"
             "<text x=\"%.0f\" y=\"%.0f\" text-anchor=\"middle\">input on CH0</text>\n",
             left, top - 6, left, errTop - 8, left + width / 2, errTop + lower + 40);
    out << buf;
    // The ideal line, the staircase shown, and the error.
    snprintf(buf, sizeof buf,
             "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#bbb\" "
             "stroke-width=\"1.5\"/>\n",
             x(0), yUpper(0), x(FULL_SCALE), yUpper(FULL_SCALE));
    out << buf;
    std::ostringstream stairs, error;
    for (int i = 0; i <= POINTS; i++) {
        double volts = FULL_SCALE * i / POINTS;
        stairs << (i == 0 ? "M" : " L") << x(volts) << "," << yUpper(shown(volts));
    }
    // The error at the middle of each step, where quantisation adds nothing:
    // what remains is the scale (5/255 for the converter's 5/256, one step
    // over the range) and the rounding to hundredths.
    for (int code = 0; code < 256; code++) {
        double volts = code * STEP;
        double steps = (shown(volts) - volts) / STEP;
        error << (code == 0 ? "M" : " L") << x(volts) << "," << yError(steps);
    }
    out << "<path d=\"" << stairs.str() << "\" fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"1.2\"/>\n"
        << "<path d=\"" << error.str() << "\" fill=\"none\" stroke=\"#d32f2f\" stroke-width=\"1\"/>\n"
        << "</svg>\n";
    return out.str();
}

} // namespace tools
