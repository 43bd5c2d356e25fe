/*
 * Keeps timed progress samples: sample() trims them to about kWindow, and secondsLeft() turns the
 * oldest and newest samples into a rate and the time remaining.
 */
#include "controller/time_left_estimate.h"

void TimeLeftEstimate::sample(Clock::time_point now, double percent) {
    if (!samples.empty() && (percent < samples.back().percent || now < samples.back().at)) {
        samples.clear();
    }
    samples.push_back({now, percent});
    // Keep one sample at or beyond the window's start, so the average spans it.
    while (samples.size() > 2 && now - samples[1].at >= kWindow) samples.pop_front();
}

std::optional<double> TimeLeftEstimate::secondsLeft() const {
    if (samples.size() < 2) return std::nullopt;
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const std::chrono::duration<double> span = last.at - first.at;
    if (span < kSettle) return std::nullopt;
    const double rate = (last.percent - first.percent) / span.count();
    if (!(rate > 0)) return std::nullopt;
    // For example, 20% at 0 s and 40% at 10 s give 2 per second, so (100 - 40) / 2 = 30 seconds
    // are left.
    return (100 - last.percent) / rate;
}
