/*
 * Renders one product's days as inline SVG with grouped bars: one group per day and one bar per
 * kFunnelSteps entry, in a fixed 1000 by 300 view box. Every height is scaled against the largest
 * count of any step on any day. Grid lines, the legend, the bars and the day labels are then
 * appended in that order.
 */
#include "serve/funnel_chart.h"

#include <algorithm>

#include "serve/html_text.h"

namespace kestrow::server {

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 300;
// These are the margins around the plot: the left one holds the grid labels, the top one the
// legend and the bottom one the day labels.
constexpr int kLeft = 50, kRight = 10, kTop = 40, kBottom = 30;
constexpr size_t kStepCount = std::size(kFunnelSteps);

// Coordinates are written with one decimal.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

std::string funnelChart(const std::vector<FunnelDay>& days) {
    if (days.empty()) return {};
    // Starting at 1 keeps the scale's divisor above zero when every count is 0.
    int64_t highest = 1;
    for (const FunnelDay& day : days)
        for (const FunnelStep& step : kFunnelSteps) highest = std::max(highest, day.*step.count);

    const double plotWidth = kWidth - kLeft - kRight;
    const double plotHeight = kHeight - kTop - kBottom;
    const double groupWidth = plotWidth / static_cast<double>(days.size());
    // Each day's group leaves 10% empty on either side, and its middle 80% is split among the
    // steps; 12 days give groups of about 78.3 and bars of about 12.5.
    const double barWidth = groupWidth * 0.8 / kStepCount;
    const double baseline = kHeight - kBottom;

    std::string svg = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(kWidth) + " " + std::to_string(kHeight) +
                      "\" role=\"img\" aria-label=\"Funnel by day\">\n";
    // Grid lines at nothing, half and the highest count.
    for (const int64_t mark : {int64_t{0}, highest / 2, highest}) {
        // With highest 7 the marks are 0, 3 and 7, and 3 sits at 270 - 230 * 3 / 7, about 171.4.
        const double y = baseline - plotHeight * static_cast<double>(mark) / highest;
        svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" +
               std::to_string(kWidth - kRight) + "\" y1=\"" + number(y) + "\" y2=\"" + number(y) +
               "\" stroke=\"#d0d4da\" stroke-width=\"1\"/>\n";
        svg += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + number(y + 4) +
               "\" text-anchor=\"end\" font-size=\"12\" fill=\"#555\">" + std::to_string(mark) +
               "</text>\n";
    }
    // The legend across the top.
    for (size_t i = 0; i < kStepCount; ++i) {
        // Legend entries are 150 apart, whatever the number of days.
        const int x = kLeft + static_cast<int>(i) * 150;
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"10\" width=\"14\" height=\"14\" fill=\"" +
               kFunnelSteps[i].color + "\"/>\n";
        svg += "<text x=\"" + std::to_string(x + 20) +
               "\" y=\"22\" font-size=\"13\" fill=\"#222\">" + kFunnelSteps[i].title + "</text>\n";
    }
    for (size_t d = 0; d < days.size(); ++d) {
        const double groupLeft = kLeft + groupWidth * static_cast<double>(d) + groupWidth * 0.1;
        for (size_t i = 0; i < kStepCount; ++i) {
            const int64_t count = days[d].*kFunnelSteps[i].count;
            const double height = plotHeight * static_cast<double>(count) / highest;
            const double x = groupLeft + barWidth * static_cast<double>(i);
            // Each bar is drawn at 90% of its slot, which leaves a gap to its neighbour, and its
            // title shows the exact count as a tooltip.
            svg += "<rect x=\"" + number(x) + "\" y=\"" + number(baseline - height) +
                   "\" width=\"" + number(barWidth * 0.9) + "\" height=\"" + number(height) +
                   "\" fill=\"" + kFunnelSteps[i].color + "\"><title>" + kFunnelSteps[i].title +
                   ": " + std::to_string(count) + "</title></rect>\n";
        }
        // The day's label is centred under its bars and HTML-escaped.
        svg += "<text x=\"" + number(groupLeft + barWidth * kStepCount / 2) + "\" y=\"" +
               number(baseline + 18) + "\" text-anchor=\"middle\" font-size=\"12\" fill=\"#333\">" +
               htmlEscaped(days[d].day) + "</text>\n";
    }
    return svg + "</svg>\n";
}

}  // namespace kestrow::server
