// Records the events an adapter delivers, from whatever thread raises them,
// and lets a test wait for one. Declare it before the adapters it listens to,
// so that it outlives their threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "norvcore/norv_adapter.h"

namespace testsupport {

struct RecordedEvent {
    NorvEventType type;
    int32_t id;
    double percent;
    int64_t current;
    int64_t total;
    std::wstring text;
    std::wstring actual;
    std::wstring error;
    void* sender;
    std::thread::id thread;
    std::chrono::steady_clock::time_point at;
};

class EventRecorder {
  public:
    // Listens to every event kind in [first, last] on the adapter.
    void listen(NorvAdapter& adapter, int first, int last);
    // Records every event kind in [first, last] that the adapter raises on
    // its own native event, through a hook: the adapter's own listeners (the
    // queue's thread-exit listener, say) stay in place.
    void observe(NorvAdapter& adapter, int first, int last);

    std::vector<RecordedEvent> events() const;
    std::vector<NorvEventType> types() const;
    int count(NorvEventType type) const;
    // The last event of that kind; a default one (type MISSION_START) when none came.
    RecordedEvent lastOf(NorvEventType type) const;
    // Waits until `type` has been seen `times` times; false on time-out.
    bool waitFor(NorvEventType type, int times = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    // Waits until one of `types` has been seen; the first seen, or none on time-out.
    std::optional<NorvEventType> waitForAny(std::initializer_list<NorvEventType> types,
                                            std::chrono::milliseconds timeout) const;

  private:
    void record(void* sender, const NorvEventParams& params);

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<RecordedEvent> seen;
};

}  // namespace testsupport
