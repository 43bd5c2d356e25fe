/*
 * Records adapter events into a list guarded by one mutex, through either one listener per event
 * kind or a single hook filtered by kind. Both paths end in record(), which copies the parameters
 * along with the raising thread and the time, then wakes any waiter. The query methods return
 * copies taken under the lock, and waitFor and waitForAny block on the condition variable.
 */
#include "support/event_recorder.h"

#include <algorithm>

namespace testsupport {

void EventRecorder::listen(NorvAdapter& adapter, int first, int last) {
    // The range is inclusive: listen(adapter, 3, 5) adds three listeners.
    for (int type = first; type <= last; ++type) {
        adapter.AddEventListener(
            static_cast<NorvEventType>(type),
            [this](void* sender, NorvEventParams params) { record(sender, params); });
    }
}

void EventRecorder::observe(NorvAdapter& adapter, int first, int last) {
    // The hook passes no sender, so the adapter's own address is recorded as one.
    adapter.HookHandler(this, [this, sender = &adapter, first, last](NorvEventParams params) {
        if (params.type >= first && params.type <= last) record(sender, params);
    });
}

void EventRecorder::record(void* sender, const NorvEventParams& params) {
    // Built before the lock is taken; null text, actual or error pointers become empty strings.
    RecordedEvent event{params.type,
                        params.id,
                        params.percent,
                        params.current,
                        params.total,
                        params.text ? params.text : L"",
                        params.actual ? params.actual : L"",
                        params.error ? params.error : L"",
                        sender,
                        std::this_thread::get_id(),
                        std::chrono::steady_clock::now()};
    // Notified under the lock: a test that wakes up may destroy the recorder
    // as soon as the lock is free.
    std::lock_guard guard(lock);
    seen.push_back(std::move(event));
    changed.notify_all();
}

std::vector<RecordedEvent> EventRecorder::events() const {
    std::lock_guard guard(lock);
    return seen;
}

std::vector<NorvEventType> EventRecorder::types() const {
    std::lock_guard guard(lock);
    std::vector<NorvEventType> result;
    for (const auto& event : seen) result.push_back(event.type);
    return result;
}

int EventRecorder::count(NorvEventType type) const {
    std::lock_guard guard(lock);
    return static_cast<int>(std::count_if(
        seen.begin(), seen.end(), [type](const RecordedEvent& e) { return e.type == type; }));
}

RecordedEvent EventRecorder::lastOf(NorvEventType type) const {
    std::lock_guard guard(lock);
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        if (it->type == type) return *it;
    // Value-initialized: zero numbers, empty strings and a null sender.
    return RecordedEvent{};
}

bool EventRecorder::waitFor(NorvEventType type, int times,
                            std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock);
    // Events seen before the call count too, and a `times` of 0 or less succeeds at once.
    return changed.wait_for(guard, timeout, [&] {
        return std::count_if(seen.begin(), seen.end(),
                             [type](const RecordedEvent& e) { return e.type == type; }) >= times;
    });
}

std::optional<NorvEventType> EventRecorder::waitForAny(std::initializer_list<NorvEventType> types,
                                                       std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock);
    std::optional<NorvEventType> first;
    changed.wait_for(guard, timeout, [&] {
        // Scans from the oldest, so the result is the earliest matching event ever recorded, which
        // may predate the call.
        for (const RecordedEvent& e : seen) {
            if (std::find(types.begin(), types.end(), e.type) != types.end()) {
                first = e.type;
                return true;
            }
        }
        return false;
    });
    return first;
}

}  // namespace testsupport
