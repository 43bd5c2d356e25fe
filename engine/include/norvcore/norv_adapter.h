// The event adapter: a listener table (one listener per event kind) plus a
// native event with hooked dispatchers. Queues and missions are adapters; the
// launcher owns a plain one to carry events from engine threads to its window.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "norvcore/export.h"
#include "norvcore/norv_event.h"

// A listener gets the dispatching adapter as sender and the event by value.
using NorvListener = std::function<void(void* sender, NorvEventParams params)>;

class NORVCORE_API NorvAdapter {
  public:
    NorvAdapter();
    // Removes every listener. Hooks on other adapters that name this one as
    // receiver must be removed by the owner first (__RemoveAllEventHandlers).
    ~NorvAdapter();

    NorvAdapter(const NorvAdapter&) = delete;
    NorvAdapter& operator=(const NorvAdapter&) = delete;

    // Replaces the listener of that kind, or appends a new entry: a kind has at
    // most one listener. Any thread; a listener may call it on its own adapter.
    void AddEventListener(NorvEventType type, NorvListener listener);
    // Removes the first entry of that kind; nothing when there is none.
    void RemoveEventListener(NorvEventType type);
    void RemoveAllListeners();

    // Hooks this adapter's own dispatcher to its native event. Until then,
    // Raise reaches no listener.
    void Hook();
    // Raises the native event with the params; runs every hooked dispatcher,
    // newest hook first, synchronously on the calling thread.
    void Raise(NorvEventParams params);
    void NorvEvent(NorvEventParams params);

    // Hooks another receiver's handler to this adapter's native event (newest
    // first). `receiver` identifies the hook for __RemoveAllEventHandlers.
    void HookHandler(void* receiver, std::function<void(NorvEventParams)> handler);
    // Hooks `target`'s dispatcher to this adapter's native event, so that this
    // adapter's events reach `target`'s listeners with `target` as sender.
    void HookAdapter(NorvAdapter* target);
    // Removes every hook node whose receiver is the given object.
    void __RemoveAllEventHandlers(void* receiver);

  protected:
    // Finds the first listener of params.type and calls a copy of it with this
    // adapter as sender; an empty listener is not called.
    void _EVENT_HANDLER(NorvEventParams params);

  private:
    struct ListenerEntry {
        NorvEventType type;
        NorvListener listener;
    };
    struct HookNode {
        void* receiver;
        std::function<void(NorvEventParams)> handler;
    };

    // Guards both tables; never held while a listener or hooked handler runs,
    // so handlers may change the tables of any adapter, their own included.
    std::mutex tableLock;
    std::vector<ListenerEntry> listeners;
    // Front of the vector is the newest hook.
    std::vector<std::shared_ptr<HookNode>> hooks;
};
