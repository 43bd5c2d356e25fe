// The launcher's one UI thread: a queue of work handed over by other threads and
// the loop that runs it together with user input. Loops nest (a message box
// runs one inside a button's handler) and every level keeps handling handed-over
// work, so a thread blocked in send() is served even while a modal box is open.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui_event_source.h"
#include "platform/ui_waiter.h"

class UiThread {
  public:
    enum class LoopEnd { Done, Quit };

    // The constructing thread becomes the UI thread.
    UiThread();
    // Abandons work still queued (its senders return false). Every thread that
    // hands work over must have returned from send() before this runs.
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    // True on the thread that constructed this object.
    bool isUiThread() const;

    // Runs `work` on the UI thread and returns when it has run: true then.
    // On the UI thread itself the work runs at once. From another thread it waits
    // for a loop to run it; false, without running it, when hand-overs are refused
    // (before or while waiting). Any thread.
    bool send(std::function<void()> work);
    // Queues `work` for the UI thread and returns at once; false when hand-overs
    // are refused. Any thread.
    bool post(std::function<void()> work);
    // Ends every running loop: each returns LoopEnd::Quit. The request stays until
    // clearQuit(), so a quit asked for before a loop starts ends that loop at once.
    // Any thread.
    void quit();
    // Forgets a quit request, once the outermost loop has acted on it. UI thread.
    void clearQuit() { quitFlag.store(false); }

    // Runs handed-over work and input until `done` returns true (checked after
    // every single item) or a quit is requested. May be called from inside work
    // or input handling; the nested loop returns to its caller. UI thread only.
    LoopEnd runUntil(const std::function<bool()>& done);

    // Runs `work` on a thread of its own while this thread's loop goes on
    // (input and handed-over work), and returns once the work has ended. A
    // quit request ends the loop early; the work is still waited for, so
    // nothing it refers to goes before it. UI thread only.
    void runBeside(const std::function<void()>& work);

    // While hand-overs are refused, send() from other threads and post() return
    // false at once, and what was still queued is dropped (waiting senders return
    // false). Accepting is the initial state. UI thread only.
    void refuseHandOvers();
    void acceptHandOvers();

    // Watches a source in every loop until removed. The source must outlive its
    // registration. UI thread only.
    void addEventSource(UiEventSource* source);
    void removeEventSource(UiEventSource* source);

    // Lets a toolkit's event loop do the blocking (see UiBlocker); nullptr goes
    // back to plain waiting. UI thread only.
    void setBlocker(UiBlocker* blocker);

  private:
    struct Work {
        std::function<void()> run;
        bool isSend = false;
        enum class State { Queued, Done, Abandoned } state = State::Queued;
    };

    bool runOneQueued();
    bool dispatchOneInput();
    void waitForSomething();
    // Releases the sender of finished work.
    void settle(Work& work);

    const std::thread::id uiThreadId;
    UiWaiter waiter;
    std::atomic<bool> quitFlag{false};

    // Guards queue, refusing and every Work::state; sent work waits on `settled`.
    std::mutex lock;
    std::condition_variable settled;
    std::deque<std::shared_ptr<Work>> queue;
    bool refusing = false;

    // UI thread only.
    std::vector<UiEventSource*> sources;
};
