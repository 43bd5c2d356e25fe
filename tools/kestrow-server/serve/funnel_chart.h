// The chart of the reports page: for each day of one product, one bar per
// funnel step and one for crash reports, as inline SVG (the page needs no
// script and nothing from elsewhere).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/report_funnel.h"

namespace kestrow::server {

// A bar of the chart and a column of the page's table.
struct FunnelStep {
    const char* name;   // the data-step attribute of the table cells
    const char* title;  // for people
    const char* color;
    int64_t FunnelDay::*count;
};

inline constexpr FunnelStep kFunnelSteps[] = {
    {"started", "Launchers started", "#3b6ea5", &FunnelDay::started},
    {"downloaded", "Downloaded", "#2f9e8f", &FunnelDay::downloaded},
    {"extracted", "Extracted", "#8ab839", &FunnelDay::extracted},
    {"setup", "Setup started", "#e39b1b", &FunnelDay::setupStarted},
    {"crashes", "Crash reports", "#c8382c", &FunnelDay::crashes},
};

// `days` are one product's, in ascending order; none gives no chart.
std::string funnelChart(const std::vector<FunnelDay>& days);

}  // namespace kestrow::server
