/*
 * Keeps two tables under one mutex: listeners, one per event type, and hooks, the handlers that
 * raised events go to. NorvEvent calls each hook from a snapshot, newest first. The hook that Hook
 * installs passes the event to _EVENT_HANDLER, which calls this adapter's listener for its type
 * outside the lock.
 */
#include "norvcore/norv_adapter.h"

#include <algorithm>

NorvAdapter::NorvAdapter() = default;

NorvAdapter::~NorvAdapter() { RemoveAllListeners(); }

void NorvAdapter::AddEventListener(NorvEventType type, NorvListener listener) {
    std::lock_guard lock(tableLock);
    for (auto& entry : listeners) {
        // A second listener for the same type replaces the first, so there is at most one per
        // type.
        if (entry.type == type) {
            entry.listener = std::move(listener);
            return;
        }
    }
    listeners.push_back({type, std::move(listener)});
}

void NorvAdapter::RemoveEventListener(NorvEventType type) {
    NorvListener removed;  // destroyed after the lock is released
    std::lock_guard lock(tableLock);
    auto it = std::find_if(listeners.begin(), listeners.end(),
                           [type](const ListenerEntry& e) { return e.type == type; });
    if (it == listeners.end()) return;
    removed = std::move(it->listener);
    listeners.erase(it);
}

void NorvAdapter::RemoveAllListeners() {
    // The listeners are swapped out under the lock and destroyed after the guard releases it, so
    // their destructors run unlocked.
    std::vector<ListenerEntry> removed;
    std::lock_guard lock(tableLock);
    removed.swap(listeners);
}

void NorvAdapter::Hook() { HookAdapter(this); }

void NorvAdapter::HookAdapter(NorvAdapter* target) {
    HookHandler(target, [target](NorvEventParams params) { target->_EVENT_HANDLER(params); });
}

void NorvAdapter::HookHandler(void* receiver, std::function<void(NorvEventParams)> handler) {
    auto node = std::make_shared<HookNode>(HookNode{receiver, std::move(handler)});
    std::lock_guard lock(tableLock);
    // Inserted at the front, so the most recently hooked handler is called first.
    hooks.insert(hooks.begin(), std::move(node));
}

void NorvAdapter::__RemoveAllEventHandlers(void* receiver) {
    std::lock_guard lock(tableLock);
    // Removes every hook registered for this receiver, whether there is one or several.
    std::erase_if(hooks, [receiver](const auto& node) { return node->receiver == receiver; });
}

void NorvAdapter::Raise(NorvEventParams params) { NorvEvent(params); }

void NorvAdapter::NorvEvent(NorvEventParams params) {
    std::vector<std::shared_ptr<HookNode>> snapshot;
    {
        std::lock_guard lock(tableLock);
        // Copying the shared pointers keeps each node alive while its handler runs, even if it is
        // removed meanwhile.
        snapshot = hooks;
    }
    for (const auto& node : snapshot) node->handler(params);
}

void NorvAdapter::_EVENT_HANDLER(NorvEventParams params) {
    NorvListener call;
    {
        std::lock_guard lock(tableLock);
        auto it = std::find_if(listeners.begin(), listeners.end(),
                               [&params](const ListenerEntry& e) { return e.type == params.type; });
        if (it == listeners.end()) return;
        // A copy, so the listener may replace or remove its own entry while it runs.
        call = it->listener;
    }
    if (!call) return;
    call(this, params);
}
