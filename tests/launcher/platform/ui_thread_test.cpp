/*
 * Tests UiThread's hand-over of work between threads. send runs work inline on the UI thread, and
 * from any other thread it blocks until a runUntil loop has run the work. post queues work without
 * waiting. quit ends every running loop and stays set until clearQuit. refuseHandOvers makes send
 * and post fail without running their work.
 */
#include "platform/ui_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/ui_test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(UiThread, SendOnTheUiThreadRunsAtOnce) {
    UiThread ui;
    std::thread::id ranOn;
    // No loop is running: the work can only have run inline.
    EXPECT_TRUE(ui.send([&] { ranOn = std::this_thread::get_id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(UiThread, SendFromAnotherThreadReturnsAfterTheUiThreadRanIt) {
    UiThread ui;
    QuitWatchdog watchdog(ui);
    std::vector<std::string> order;  // UI thread only
    std::thread::id ranOn;
    bool sendReturnedAfterWork = false;
    std::atomic<bool> finished{false};

    std::thread engine([&] {
        // The post comes before the send, and the expected order "posted", "sent" shows that both
        // are served in that order by one loop.
        ui.post([&] { order.push_back("posted"); });
        bool workDone = false;
        const bool sent = ui.send([&] {
            order.push_back("sent");
            ranOn = std::this_thread::get_id();
            workDone = true;
        });
        sendReturnedAfterWork = sent && workDone;
        finished = true;
        ui.post([] {});  // wakes the loop to see `finished`
    });
    EXPECT_EQ(ui.runUntil([&] { return finished.load(); }), UiThread::LoopEnd::Done);
    engine.join();

    EXPECT_FALSE(watchdog.fired());
    EXPECT_TRUE(sendReturnedAfterWork);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "sent"}));
}

TEST(UiThread, QuitEndsNestedLoopsAndStaysUntilCleared) {
    UiThread ui;
    QuitWatchdog watchdog(ui, 10s);
    UiThread::LoopEnd inner = UiThread::LoopEnd::Done;
    std::thread other;
    ui.post([&] {
        // quit arrives from another thread while the posted work sits inside a nested runUntil, so
        // both the nested loop and the outer loop must end with Quit.
        other = std::thread([&ui] { ui.quit(); });
        inner = ui.runUntil([] { return false; });
    });
    const UiThread::LoopEnd outer = ui.runUntil([] { return false; });
    other.join();
    EXPECT_EQ(inner, UiThread::LoopEnd::Quit);
    EXPECT_EQ(outer, UiThread::LoopEnd::Quit);

    // Still requested: a new loop ends at once, until the request is cleared.
    EXPECT_EQ(ui.runUntil([] { return false; }), UiThread::LoopEnd::Quit);
    ui.clearQuit();
    EXPECT_EQ(ui.runUntil([] { return true; }), UiThread::LoopEnd::Done);
}

TEST(UiThread, RefusedHandOversAreNeitherRunNorWaitedFor) {
    UiThread ui;
    std::atomic<bool> ran{false};
    std::atomic<bool> aboutToSend{false};
    bool sent = true;
    std::thread engine([&] {
        aboutToSend = true;
        sent = ui.send([&] { ran = true; });
    });
    // The send is queued (or about to be) while no loop runs; refusing releases it.
    while (!aboutToSend) {
        std::this_thread::yield();
    }
    // Gives the engine thread time to enter send and queue its work, so that refusing has
    // something to release.
    std::this_thread::sleep_for(50ms);
    ui.refuseHandOvers();
    engine.join();
    EXPECT_FALSE(sent);

    EXPECT_FALSE(ui.post([&] { ran = true; }));
    std::thread([&] { sent = ui.send([&] { ran = true; }); }).join();
    EXPECT_FALSE(sent);

    // Accepting again and running a loop shows that the refused work was dropped, not kept: ran
    // stays false.
    ui.acceptHandOvers();
    ui.runUntil([] { return true; });
    EXPECT_FALSE(ran);
}

}  // namespace
