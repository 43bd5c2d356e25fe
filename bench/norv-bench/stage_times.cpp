/*
 * Runs one whole queue download and sums the time spent in each stage by stage name. Bracket pairs
 * a begin and end event with a name, and bracket() attaches both listeners to a mission or to the
 * queue, with the mission's index or -1 as owner. StageClock is shared by all these listeners:
 * begin stamps an (owner, stage) pair, end adds the elapsed time to that stage's total, and finish
 * keeps the first outcome, which waitForOutcome blocks on. stageTimes parses the arguments, plans
 * the queue, attaches every listener before start, waits for the outcome, then prints the totals
 * and the wall time.
 */
#include "stage_times.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "fetch_run.h"
#include "norvcore/norv_mission.h"
#include "norvcore/norv_queue.h"
#include "norvcore/norv_speed_limits.h"
#include "package_source.h"
#include "wide_text.h"

namespace norvbench {

namespace {

using Clock = std::chrono::steady_clock;

// The stages as their events bracket them, in the order of a download.
struct Bracket {
    NorvEventType begin;
    NorvEventType end;
    const char* stage;
};
// Every mission in the queue gets all six of these brackets.
constexpr Bracket kMissionStages[] = {
    {MISSION_ACCESS_BEGIN, MISSION_ACCESS_END, "size-request"},
    {MISSION_TEST_BEGIN, MISSION_TEST_END, "range-probe"},
    {MISSION_DOWNLOAD_BEGIN, MISSION_DOWNLOAD_END, "transfer"},
    {MISSION_COMBINE_BEGIN, MISSION_COMBINE_END, "range-join"},
    {MISSION_CLEAR_BEGIN, MISSION_CLEAR_END, "range-clear"},
    {MISSION_CHECK_BEGIN, MISSION_CHECK_END, "hash"},
};
constexpr Bracket kQueueStages[] = {
    {QUEUE_TEST_BEGIN, QUEUE_TEST_END, "queue-test"},
    {QUEUE_COMBINE_BEGIN, QUEUE_COMBINE_END, "part-join"},
    {QUEUE_UNZIP_BEGIN, QUEUE_UNZIP_END, "extract"},
};

// Events arrive on the engine's threads; the clock is read under one lock.
class StageClock {
  public:
    // A second begin for the same owner and stage before its end overwrites the earlier stamp.
    void begin(int owner, const char* stage) {
        std::lock_guard guard(lock);
        opened[{owner, stage}] = Clock::now();
    }
    void end(int owner, const char* stage) {
        std::lock_guard guard(lock);
        const auto began = opened.find({owner, stage});
        // An end with no open begin adds nothing, so a stray or repeated end event is dropped.
        if (began == opened.end()) return;
        // Totals add up across owners; "transfer" is the sum over all parts, which can exceed the
        // wall time if parts transfer at once.
        spent[stage] += std::chrono::duration<double>(Clock::now() - began->second).count();
        opened.erase(began);
    }
    void finish(std::optional<std::string> failure) {
        {
            std::lock_guard guard(lock);
            // Only the first outcome is kept, and an empty string stands for success.
            if (!outcome) outcome = std::move(failure);
        }
        changed.notify_all();
    }
    // The failure text, or an empty one once the package was extracted.
    std::string waitForOutcome() {
        std::unique_lock guard(lock);
        changed.wait(guard, [this] { return outcome.has_value(); });
        return *outcome;
    }
    std::map<std::string, double> totals() {
        std::lock_guard guard(lock);
        // Returns a copy taken under the lock, so printing needs no lock.
        return spent;
    }

  private:
    std::mutex lock;
    std::condition_variable changed;
    // The stage pointer becomes a std::string in the key, so lookups compare text rather than
    // addresses.
    std::map<std::pair<int, std::string>, Clock::time_point> opened;
    std::map<std::string, double> spent;
    std::optional<std::string> outcome;
};

void bracket(NorvAdapter& source, int owner, const Bracket& stage, StageClock& clock) {
    // The clock is captured by reference, so it must outlive the listeners; here the queue's block
    // closes before the clock goes out of scope.
    source.AddEventListener(stage.begin, [&clock, owner, name = stage.stage](
                                             void*, NorvEventParams) { clock.begin(owner, name); });
    source.AddEventListener(stage.end, [&clock, owner, name = stage.stage](void*, NorvEventParams) {
        clock.end(owner, name);
    });
}

}  // namespace

int stageTimes(const std::vector<std::string>& arguments) {
    std::map<std::string, std::string> values;
    // Arguments pair up as name then value, and a repeated name keeps its last value.
    for (size_t i = 0; i + 1 < arguments.size(); i += 2) values[arguments[i]] = arguments[i + 1];
    // An odd count means a name without a value, so it is rejected.
    if (arguments.size() % 2 != 0 || !values.contains("--package") || !values.contains("--base") ||
        !values.contains("--out")) {
        std::fprintf(stderr,
                     "usage: norv-bench stages --package FILE --base URL --out DIR "
                     "[--range-cap BYTES]\n");
        return 2;
    }
    NorvSpeedLimits limits;
    if (values.contains("--range-cap")) {
        const auto cap = NorvSpeedLimits::ParseRate(norvfetch::wideOf(values["--range-cap"]));
        // An empty optional from ParseRate is a usage error.
        if (!cap) {
            std::fprintf(stderr, "norv-bench: --range-cap takes bytes per second\n");
            return 2;
        }
        limits.rangeCap = *cap;
    }
    std::string error;
    const NorvPackageReply plan = norvfetch::readPackageFile(
        norvfetch::wideOf(values["--package"]), norvfetch::wideOf(values["--base"]), error);
    if (!error.empty()) {
        std::fprintf(stderr, "norv-bench: %s\n", error.c_str());
        return 1;
    }
    std::filesystem::create_directories(values["--out"]);
    const std::wstring folder =
        norvfetch::wideOf(std::filesystem::absolute(values["--out"]).string());

    StageClock clock;
    {
        NorvQueue queue;
        norvfetch::planQueue(queue, plan, folder, limits);
        for (int i = 0; i < queue.count(); ++i)
            for (const Bracket& stage : kMissionStages) bracket(*queue.item(i), i, stage, clock);
        // The queue's own stages use owner -1, which no mission index can equal.
        for (const Bracket& stage : kQueueStages) bracket(queue, -1, stage, clock);
        // The end of the extraction ends the run: timed before the run is
        // taken for over, whichever listener of the event comes first.
        queue.AddEventListener(QUEUE_UNZIP_END, [&clock](void*, NorvEventParams) {
            clock.end(-1, "extract");
            clock.finish("");
        });
        queue.AddEventListener(QUEUE_FAIL, [&clock](void*, NorvEventParams params) {
            clock.finish(norvfetch::utf8Of(params.error ? params.error : L"failed"));
        });
        const auto started = Clock::now();
        queue.start();
        // Blocks with no timeout until the extraction ends or the queue fails.
        error = clock.waitForOutcome();
        const double wall = std::chrono::duration<double>(Clock::now() - started).count();
        if (!error.empty()) {
            std::fprintf(stderr, "norv-bench: failed: %s\n", error.c_str());
            return 1;
        }
        // std::map prints the stages sorted by name, not in download order.
        for (const auto& [stage, seconds] : clock.totals())
            std::printf("%s %.4f\n", stage.c_str(), seconds);
        std::printf("wall %.4f\n", wall);
    }
    return 0;
}

}  // namespace norvbench
