/*
 * Keeps a locked queue of work from other threads and a UI-thread loop that takes, per turn, one
 * queued item or one input item from the registered sources, and otherwise blocks in a wait.
 * Senders wait on a condition variable until their item is marked Done after running, or Abandoned
 * when hand-overs are refused; posted items are never waited for. Nested loops share the queue,
 * the sources and the quit flag.
 */
#include "platform/ui_thread.h"

#include <algorithm>
#include <cassert>

UiThread::UiThread() : uiThreadId(std::this_thread::get_id()) {}

UiThread::~UiThread() { refuseHandOvers(); }

bool UiThread::isUiThread() const { return std::this_thread::get_id() == uiThreadId; }

bool UiThread::send(std::function<void()> work) {
    // Running inline avoids waiting on a loop that this very thread would have to run.
    if (isUiThread()) {
        work();
        return true;
    }
    // Shared so the sender can still read the state after the loop has popped and run the item.
    auto item = std::make_shared<Work>();
    item->run = std::move(work);
    item->isSend = true;
    std::unique_lock guard(lock);
    if (refusing) {
        return false;
    }
    queue.push_back(item);
    waiter.wake();
    // State stays Queued while the work runs; only settle() or refuseHandOvers() change it under
    // the lock, so the wait ends only after the work has run or been abandoned.
    settled.wait(guard, [&] { return item->state != Work::State::Queued; });
    return item->state == Work::State::Done;
}

bool UiThread::post(std::function<void()> work) {
    auto item = std::make_shared<Work>();
    item->run = std::move(work);
    std::lock_guard guard(lock);
    if (refusing) {
        return false;
    }
    queue.push_back(item);
    waiter.wake();
    return true;
}

void UiThread::quit() {
    quitFlag.store(true);
    waiter.wake();
}

UiThread::LoopEnd UiThread::runUntil(const std::function<bool()>& done) {
    assert(isUiThread());
    for (;;) {
        // Quit is checked before done, so a pending quit wins even when the condition also holds.
        if (quitFlag.load()) {
            return LoopEnd::Quit;
        }
        if (done()) {
            return LoopEnd::Done;
        }
        // One item per turn: done() is rechecked after each, and handed-over work goes before
        // input.
        if (runOneQueued() || dispatchOneInput()) {
            continue;
        }
        waitForSomething();
    }
}

void UiThread::runBeside(const std::function<void()>& work) {
    assert(isUiThread());
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        work();
        ended = true;
        waiter.wake();
    });
    runUntil([&ended] { return ended.load(); });
    worker.join();
}

void UiThread::refuseHandOvers() {
    assert(isUiThread());
    std::deque<std::shared_ptr<Work>> dropped;
    {
        std::lock_guard guard(lock);
        refusing = true;
        // Marking these Abandoned under the lock makes every send() waiting on them return false
        // once notified.
        dropped.swap(queue);
        for (auto& item : dropped) {
            item->state = Work::State::Abandoned;
        }
    }
    settled.notify_all();
    // Dropped work is destroyed here, outside the lock: its captures may do anything.
}

void UiThread::acceptHandOvers() {
    assert(isUiThread());
    std::lock_guard guard(lock);
    refusing = false;
}

void UiThread::addEventSource(UiEventSource* source) {
    assert(isUiThread());
    sources.push_back(source);
}

void UiThread::removeEventSource(UiEventSource* source) {
    assert(isUiThread());
    sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

void UiThread::setBlocker(UiBlocker* blocker) {
    assert(isUiThread());
    waiter.setBlocker(blocker);
}

bool UiThread::runOneQueued() {
    std::shared_ptr<Work> item;
    {
        std::lock_guard guard(lock);
        if (queue.empty()) {
            return false;
        }
        item = std::move(queue.front());
        queue.pop_front();
    }
    // The sender is released even when the work throws, so no thread stays
    // blocked on work that will never finish.
    struct Settle {
        UiThread& ui;
        Work& work;
        ~Settle() { ui.settle(work); }
    } release{*this, *item};
    item->run();
    return true;
}

void UiThread::settle(Work& work) {
    // Posted work has no sender waiting, so its state is left alone.
    if (!work.isSend) {
        return;
    }
    {
        std::lock_guard guard(lock);
        work.state = Work::State::Done;
    }
    settled.notify_all();
}

bool UiThread::dispatchOneInput() {
    // A copy: a handler may add or remove sources.
    const auto watched = sources;
    for (UiEventSource* source : watched) {
        if (source->dispatchNext()) {
            return true;
        }
    }
    return false;
}

void UiThread::waitForSomething() {
    const auto watched = sources;
    for (UiEventSource* source : watched) {
        source->beforeWait();
    }
    std::vector<int> descriptors;
    for (UiEventSource* source : watched) {
        descriptors.push_back(source->descriptor());
    }
    const std::vector<bool> ready = waiter.wait(descriptors);
    // ready holds one flag per descriptor, so its indexes match watched, the copy the descriptors
    // were collected from.
    for (size_t i = 0; i < watched.size(); ++i) {
        if (ready[i]) {
            watched[i]->readAvailable();
        }
    }
}
