/*
 * Fetches the parts of a package plan one after another, each with its own NorvMission, and prints
 * each part's file name and seconds. MissionEnd is shared between the calling thread and that
 * mission's listeners. MISSION_DOWNLOADED or MISSION_FAIL settles it, and the caller blocks on its
 * condition variable until then. A mission that does not start, or that fails, ends the whole run
 * with its text in error.
 */
#include "mission_run.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "norvcore/norv_api.h"
#include "norvcore/norv_mission.h"
#include "wide_text.h"

namespace norvbench {

namespace {

// The end of one mission as its listeners saw it.
struct MissionEnd {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    // Empty after settling means success; MISSION_FAIL stores the event's error text, or "failed"
    // when it has none.
    std::string failure;

    // The flag and text are set under the lock, and the notification goes out after the lock is
    // released.
    void settle(std::string failed) {
        {
            std::lock_guard guard(lock);
            done = true;
            failure = std::move(failed);
        }
        changed.notify_all();
    }
};

}  // namespace

bool runMissions(const NorvPackageReply& plan, const std::string& outFolder,
                 std::string& error) {
    std::filesystem::create_directories(outFolder);
    const std::string folder = std::filesystem::absolute(outFolder).string();
    for (size_t i = 0; i < plan.parts.size(); ++i) {
        std::vector<std::wstring> pieces;
        // The part lands under the last '/'-separated piece of its URL; for example,
        // ".../files/a.part1" becomes "<folder>/a.part1".
        NorvAPI::Split(L'/', plan.parts[i].url.c_str(), pieces);
        const std::wstring path = norvfetch::wideOf(folder) + L"/" + pieces.back();
        MissionEnd end;
        // Mission numbers start at 1, and only the first part passes true as the last argument.
        NorvMission mission(static_cast<int>(i) + 1, plan.parts[i].url.c_str(), path.c_str(),
                            plan.parts[i].md5.c_str(), i == 0);
        mission.AddEventListener(MISSION_DOWNLOADED,
                                 [&end](void*, NorvEventParams) { end.settle({}); });
        mission.AddEventListener(MISSION_FAIL, [&end](void*, NorvEventParams params) {
            end.settle(norvfetch::utf8Of(params.error ? params.error : L"failed"));
        });
        const auto started = std::chrono::steady_clock::now();
        // Any result other than 1 counts as not started.
        if (mission.start() != 1) {
            error = "mission " + std::to_string(i + 1) + " did not start";
            return false;
        }
        std::unique_lock guard(end.lock);
        // The predicate form also covers a listener that settled before the wait began.
        end.changed.wait(guard, [&end] { return end.done; });
        if (!end.failure.empty()) {
            error = end.failure;
            return false;
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // The time runs from start() to the settling event, so it includes the mission's ranges,
        // range join and hash check.
        std::printf("%s %.3f\n", norvfetch::utf8Of(pieces.back()).c_str(), took.count());
    }
    return true;
}

}  // namespace norvbench
