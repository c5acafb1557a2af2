/*
 * Posts messages and tasks to a MessageRelay and checks what reaches the handler set on it, in
 * what order and on which thread, and when a task that does not run is freed. Posting only queues
 * an event; nothing is delivered until a test calls sendPostedEvents, so a test picks the moment
 * of delivery itself. Ownership is watched through a shared token captured by the task: once the
 * test drops its own reference, a weak_ptr expires when the last copy of the task goes.
 */
#include "app/view/private_messages.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// A task that holds a token: the token expires exactly when the task is freed.
UiTask task_holding(const std::shared_ptr<int>& token, int* runs) {
    // Only the token is owned by the task; runs is a plain pointer, so the counter must outlive
    // delivery.
    return [token, runs] { ++*runs; };
}

class RecordingHandler : public PrivateMessageHandler {
public:
    void handle_private_message(PrivateMessageEvent& event) override {
        messages.push_back({event.message, event.wparam, event.lparam});
        // The number alone decides the cast below, so WM_RUN_UI_TASK may only be carried by a
        // UiTaskEvent.
        if (run_tasks && event.message == WM_RUN_UI_TASK) {
            auto& task_event = static_cast<UiTaskEvent&>(event);
            // The taken task lives only for this if statement, so its captures are released before
            // the handler returns. An empty task is skipped.
            if (UiTask task = task_event.take_task()) task();
        }
    }
    struct Message {
        unsigned number;
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    std::vector<Message> messages;
    bool run_tasks = true;
};

TEST(PrivateMessages, NumbersAreTheWindowMessagesOfTheProgram) {
    EXPECT_EQ(WM_TOOLSTATE_CHANGED, 0x8001u);
    EXPECT_EQ(WM_RUN_UI_TASK, 0x8041u);
    EXPECT_EQ(WM_JOG_STEPS, 0x8051u);
    EXPECT_EQ(WM_COLOR_WHEEL_CHANGED, 0x8065u);
    EXPECT_EQ(WM_LOG_TEXT_PENDING, 0x8171u);
}

TEST(PrivateMessages, RelayHandsMessagesToItsHandlerInOrder) {
    MessageRelay relay;
    RecordingHandler handler;
    relay.set_handler(&handler);
    ASSERT_TRUE(post_private_message(&relay, WM_TOOLSTATE_CHANGED, 1, 0));
    // -3 travels as a large unsigned value and is read back through a signed cast below.
    ASSERT_TRUE(post_private_message(&relay, WM_JOG_STEPS, static_cast<std::uintptr_t>(-3), 1));
    int runs = 0;
    auto token = std::make_shared<int>(0);
    ASSERT_TRUE(post_ui_task(&relay, task_holding(token, &runs)));
    std::weak_ptr<int> watch = token;
    token.reset();
    QCoreApplication::sendPostedEvents(&relay);

    ASSERT_EQ(handler.messages.size(), 3u);
    EXPECT_EQ(handler.messages[0].number, WM_TOOLSTATE_CHANGED);
    EXPECT_EQ(handler.messages[0].wparam, 1u);
    EXPECT_EQ(handler.messages[1].number, WM_JOG_STEPS);
    EXPECT_EQ(static_cast<std::intptr_t>(handler.messages[1].wparam), -3);
    EXPECT_EQ(handler.messages[1].lparam, 1);
    EXPECT_EQ(handler.messages[2].number, WM_RUN_UI_TASK);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(watch.expired());
}

// Every way a task can fail to run frees it, unrun.
TEST(PrivateMessages, UndeliveredTasksAreFreedUnrun) {
    struct Case {
        const char* name;
        bool with_handler;
        bool handler_runs_tasks;
        bool destroy_receiver_first;
    };
    const Case cases[] = {
        {"relay without handler", false, false, false},
        {"handler that leaves the task", true, false, false},
        {"receiver destroyed before delivery", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHandler handler;
        handler.run_tasks = c.handler_runs_tasks;
        auto relay = std::make_unique<MessageRelay>();
        if (c.with_handler) relay->set_handler(&handler);
        int runs = 0;
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        ASSERT_TRUE(post_ui_task(relay.get(), task_holding(token, &runs)));
        token.reset();
        EXPECT_FALSE(watch.expired()) << "the posted event owns the task";
        if (c.destroy_receiver_first) relay.reset();
        // No receiver is named because the relay may be gone already; Qt discards the events still
        // queued for a destroyed object.
        QCoreApplication::sendPostedEvents();
        relay.reset();
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(watch.expired());
    }
}

TEST(PrivateMessages, PostingToNoReceiverFreesTheTaskAtOnce) {
    int runs = 0;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    EXPECT_FALSE(post_ui_task(nullptr, task_holding(token, &runs)));
    token.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(post_private_message(nullptr, WM_TOOLSTATE_CHANGED));
    EXPECT_EQ(runs, 0);
}

TEST(PrivateMessages, TasksPostedFromOtherThreadsRunOnTheReceiversThread) {
    MessageRelay relay;
    RecordingHandler handler;
    relay.set_handler(&handler);
    const std::thread::id ui_thread = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    std::vector<std::thread> posters;
    for (int index = 0; index < 4; ++index) {
        posters.emplace_back([&] {
            // Four threads times 25 tasks give the 100 runs expected below. ran_on needs no lock:
            // the posters only queue, and push_back happens on this thread after they have all
            // been joined.
            for (int task = 0; task < 25; ++task)
                post_ui_task(&relay, [&] { ran_on.push_back(std::this_thread::get_id()); });
        });
    }
    for (std::thread& poster : posters) poster.join();
    QCoreApplication::sendPostedEvents(&relay);
    ASSERT_EQ(ran_on.size(), 100u);
    for (const std::thread::id& id : ran_on) EXPECT_EQ(id, ui_thread);
}

}  // namespace
