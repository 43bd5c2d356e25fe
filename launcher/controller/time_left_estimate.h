// The time a download has left, from how fast its overall progress moved over
// the last kWindow: a moving average, so that one slow or fast second does not
// swing it. It says nothing until the samples span kSettle. UI thread (the
// controller's), or any one thread.
#pragma once

#include <chrono>
#include <deque>
#include <optional>

class TimeLeftEstimate {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kWindow{20};
    static constexpr std::chrono::seconds kSettle{5};

    // Forgets every sample: a new start, or a stop.
    void reset() { samples.clear(); }
    // The overall progress, in percent, at `now`. Progress that goes back (a
    // part downloaded again) starts the average afresh.
    void sample(Clock::time_point now, double percent);
    // Seconds left once the rate has settled and is above zero; else nothing.
    std::optional<double> secondsLeft() const;

  private:
    struct Sample {
        Clock::time_point at;
        double percent;
    };
    std::deque<Sample> samples;
};
