/*
 * Tests NorvAdapter, which keeps one listener per event type and dispatches raised events to it.
 * An adapter delivers only after Hook, and Raise then calls the listener of the event's type with
 * that adapter as sender. A raiser can also hook other adapters with HookAdapter; they run newest
 * first, each as sender for its own listener, even though the raiser itself was never hooked. The
 * last test pins the names and numbers of mission statuses and event types.
 */
#include "norvcore/norv_adapter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Only the type is set, and every other field keeps its default.
NorvEventParams eventOf(NorvEventType type) {
    NorvEventParams params;
    params.type = type;
    return params;
}

// Records which listener saw which event, and from which sender.
struct Calls {
    std::vector<std::string> seen;
    std::vector<void*> senders;
    // The lambda captures this, so the Calls object must outlive every dispatch. Each listener
    // keeps its own copy of the name.
    NorvListener named(std::string name) {
        return [this, name](void* sender, NorvEventParams) {
            seen.push_back(name);
            senders.push_back(sender);
        };
    }
};

TEST(NorvAdapter, HookedAdapterDispatchesToTheListenerOfTheType) {
    NorvAdapter adapter;
    adapter.Hook();
    Calls calls;
    adapter.AddEventListener(QUEUE_FAIL, calls.named("fail"));
    adapter.AddEventListener(QUEUE_CANCEL, calls.named("cancel"));

    adapter.Raise(eventOf(QUEUE_CANCEL));
    // No listener was added for QUEUE_PROGRESS, so nothing is recorded.
    adapter.Raise(eventOf(QUEUE_PROGRESS));  // no entry: nothing happens

    EXPECT_EQ(calls.seen, std::vector<std::string>{"cancel"});
    // The sender passed to the listener is the adapter that raised.
    EXPECT_EQ(calls.senders, std::vector<void*>{&adapter});
}

TEST(NorvAdapter, UnhookedAdapterDeliversNothing) {
    NorvAdapter adapter;
    Calls calls;
    adapter.AddEventListener(QUEUE_FAIL, calls.named("fail"));
    // Hook was never called, so the listener stays silent.
    adapter.Raise(eventOf(QUEUE_FAIL));
    EXPECT_TRUE(calls.seen.empty());
}

TEST(NorvAdapter, SecondListenerReplacesTheFirst) {
    NorvAdapter adapter;
    adapter.Hook();
    Calls calls;
    adapter.AddEventListener(QUEUE_FAIL, calls.named("first"));
    adapter.AddEventListener(QUEUE_FAIL, calls.named("second"));
    adapter.Raise(eventOf(QUEUE_FAIL));
    EXPECT_EQ(calls.seen, std::vector<std::string>{"second"});

    // Only one entry existed: removing it leaves no listener for the type.
    adapter.RemoveEventListener(QUEUE_FAIL);
    adapter.Raise(eventOf(QUEUE_FAIL));
    EXPECT_EQ(calls.seen.size(), 1u);
}

TEST(NorvAdapter, RemovingLeavesOtherTypesAndRemoveAllLeavesNone) {
    NorvAdapter adapter;
    adapter.Hook();
    Calls calls;
    adapter.AddEventListener(QUEUE_FAIL, calls.named("fail"));
    adapter.AddEventListener(QUEUE_CANCEL, calls.named("cancel"));
    adapter.AddEventListener(QUEUE_PROGRESS, calls.named("progress"));

    // Removing a type that has no listener leaves the others in place.
    adapter.RemoveEventListener(MISSION_START);  // absent: no change
    adapter.RemoveEventListener(QUEUE_CANCEL);
    for (auto type : {QUEUE_FAIL, QUEUE_CANCEL, QUEUE_PROGRESS}) adapter.Raise(eventOf(type));
    EXPECT_EQ(calls.seen, (std::vector<std::string>{"fail", "progress"}));

    adapter.RemoveAllListeners();
    // After RemoveAllListeners, no type reaches a listener.
    for (auto type : {QUEUE_FAIL, QUEUE_PROGRESS}) adapter.Raise(eventOf(type));
    EXPECT_EQ(calls.seen.size(), 2u);
}

TEST(NorvAdapter, ListenerMayRemoveItselfWhileRunning) {
    NorvAdapter adapter;
    adapter.Hook();
    int calls = 0;
    adapter.AddEventListener(QUEUE_FAIL, [&](void*, NorvEventParams params) {
        ++calls;
        // The listener removes its own entry while it is running.
        adapter.RemoveEventListener(QUEUE_FAIL);
        EXPECT_EQ(params.type, QUEUE_FAIL);  // the copy still runs to its end
    });
    adapter.Raise(eventOf(QUEUE_FAIL));
    // The second raise finds no listener, so the count stays at 1.
    adapter.Raise(eventOf(QUEUE_FAIL));
    EXPECT_EQ(calls, 1);
}

TEST(NorvAdapter, EmptyListenerIsNeverCalled) {
    NorvAdapter adapter;
    adapter.Hook();
    adapter.AddEventListener(QUEUE_FAIL, NorvListener{});
    adapter.Raise(eventOf(QUEUE_FAIL));  // must not throw std::bad_function_call
}

TEST(NorvAdapter, HooksRunNewestFirstAndSenderIsTheDispatchingAdapter) {
    NorvAdapter raiser;
    NorvAdapter older;
    NorvAdapter newer;
    Calls calls;
    older.AddEventListener(MISSION_PROGRESS, calls.named("older"));
    newer.AddEventListener(MISSION_PROGRESS, calls.named("newer"));
    raiser.HookAdapter(&older);
    raiser.HookAdapter(&newer);

    NorvEventParams params = eventOf(MISSION_PROGRESS);
    params.percent = 42;
    raiser.Raise(params);

    EXPECT_EQ(calls.seen, (std::vector<std::string>{"newer", "older"}));
    // Each hooked adapter passes itself as sender, not the raiser.
    EXPECT_EQ(calls.senders, (std::vector<void*>{&newer, &older}));

    // This unhooks newer from the raiser, so only older still receives.
    raiser.__RemoveAllEventHandlers(&newer);
    raiser.Raise(params);
    EXPECT_EQ(calls.seen.back(), "older");
    // The third recorded call comes from older alone.
    EXPECT_EQ(calls.seen.size(), 3u);
}

TEST(NorvEventNames, StatusAndEventNamesFollowTheirValues) {
    EXPECT_STREQ(NorvMissionStatusName(NONE), L"NONE");
    EXPECT_STREQ(NorvMissionStatusName(ACCESSSING), L"ACCESSSING");
    EXPECT_STREQ(NorvMissionStatusName(CHECKFAILED), L"CHECKFAILED");
    EXPECT_STREQ(NorvMissionStatusName(SUCCEED), L"SUCCEED");
    EXPECT_EQ(SUCCEED, 26);
    // SUCCEED is 26, so 27 is past the last status and gets an empty name, as -1 does.
    EXPECT_STREQ(NorvMissionStatusName(27), L"");
    EXPECT_STREQ(NorvMissionStatusName(-1), L"");

    EXPECT_STREQ(NorvEventTypeName(MISSION_CHECKING), L"MISSION_CHECKING");
    EXPECT_STREQ(NorvEventTypeName(QUEUE_THREAD_EXIT), L"QUEUE_THREAD_EXIT");
    EXPECT_STREQ(NorvEventTypeName(4), L"");  // kept number, never raised
    // These pin the numbers of the queue events, which are kept apart from the mission events.
    EXPECT_EQ(QUEUE_CLEARING, 52);
    EXPECT_EQ(QUEUE_FAIL, 56);
}

}  // namespace
