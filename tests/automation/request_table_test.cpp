/*
 * Drives a RequestTable through the life of a request. accept and claim both enter an unknown key,
 * claim alone hands out the run, complete stores its reply, and abandon withdraws a request nobody
 * has claimed yet. The first tests fix these steps, the pruning and the recent list on one thread;
 * the last lets two threads race over the same keys and compares what each was told with the
 * record left behind.
 */
#include "automation/request_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace agentdrive {
namespace {

std::string key_of(int i) {
    return std::to_string(i);
}

// Claims without an accept before it, so an unknown key goes straight to running and then done. A
// failed ASSERT_EQ leaves only this helper; the calling test goes on.
void add_done(RequestTable& table, int i) {
    ASSERT_EQ(table.claim(key_of(i), JsonValue(i), "cmd"), ClaimResult::run);
    table.complete(key_of(i), "reply " + key_of(i));
}

TEST(RequestTableTest, PruningErasesOnlyFinishedRecords) {
    RequestTable done_table;
    for (int i = 0; i < 512; ++i) add_done(done_table, i);
    EXPECT_EQ(done_table.size(), 512u);
    // The table is full at 512, so this new key pushes out the oldest finished record, 0.
    EXPECT_TRUE(done_table.accept(key_of(512), JsonValue(512), "cmd"));
    EXPECT_EQ(done_table.size(), 512u);
    EXPECT_FALSE(done_table.lookup(key_of(0)));
    EXPECT_TRUE(done_table.lookup(key_of(1)));

    RequestTable busy_table;
    // Odd keys stay accepted and even keys stay running. Neither is finished, so nothing can be
    // pruned and the table grows past 512.
    for (int i = 0; i < 600; ++i) {
        if (i % 2) {
            busy_table.accept(key_of(i), JsonValue(i), "cmd");
        } else {
            busy_table.claim(key_of(i), JsonValue(i), "cmd");
        }
    }
    EXPECT_TRUE(busy_table.accept(key_of(600), JsonValue(600), "cmd"));
    EXPECT_EQ(busy_table.size(), 601u);

    // Only the finished records in the middle go, oldest first.
    RequestTable mixed(4);
    mixed.accept("a", JsonValue("a"), "cmd");
    add_done(mixed, 1);
    add_done(mixed, 2);
    mixed.accept("b", JsonValue("b"), "cmd");
    // With room for four, c needs one place. The oldest record, a, is still waiting and is passed
    // over, so 1 goes and 2 stays.
    mixed.accept("c", JsonValue("c"), "cmd");
    EXPECT_EQ(mixed.size(), 4u);
    EXPECT_TRUE(mixed.lookup("a"));
    EXPECT_FALSE(mixed.lookup(key_of(1)));
    EXPECT_TRUE(mixed.lookup(key_of(2)));
}

TEST(RequestTableTest, Transitions) {
    RequestTable table;
    // Starts as a value the refused accept must overwrite, or the check for accepted fails.
    RequestState state = RequestState::done;
    EXPECT_TRUE(table.accept("7", JsonValue(7), "status"));
    EXPECT_TRUE(table.accept("\"x\"", JsonValue("x"), "echo"));
    EXPECT_FALSE(table.accept("7", JsonValue(7), "other", &state));
    EXPECT_EQ(state, RequestState::accepted);
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.recent().front().key, "7");

    std::string reply = "untouched";
    // The same key with another command is a conflict: the claim fills in no reply and leaves the
    // request claimable.
    EXPECT_EQ(table.claim("7", JsonValue(7), "other", &reply), ClaimResult::conflict);
    EXPECT_EQ(reply, "untouched");
    EXPECT_EQ(table.lookup("7")->state, RequestState::accepted);

    EXPECT_EQ(table.claim("7", JsonValue(7), "status"), ClaimResult::run);
    EXPECT_FALSE(table.abandon("7", "late"));
    EXPECT_EQ(table.claim("7", JsonValue(7), "status"), ClaimResult::running);
    table.complete("7", "the reply");
    EXPECT_EQ(table.claim("7", JsonValue(7), "status", &reply), ClaimResult::done);
    EXPECT_EQ(reply, "the reply");
    table.complete("7", "again");
    EXPECT_EQ(table.lookup("7")->reply, "the reply");

    EXPECT_TRUE(table.abandon("\"x\"", "withdrawn"));
    // The first final state wins: completing an abandoned request changes neither its state nor
    // its reply.
    table.complete("\"x\"", "ran anyway");
    const auto abandoned = table.lookup("\"x\"");
    ASSERT_TRUE(abandoned);
    EXPECT_EQ(abandoned->state, RequestState::abandoned);
    EXPECT_EQ(abandoned->reply, "withdrawn");
    EXPECT_EQ(abandoned->id.text, "x");
    EXPECT_EQ(table.claim("\"x\"", JsonValue("x"), "echo", &reply), ClaimResult::abandoned);
    EXPECT_EQ(reply, "withdrawn");
    EXPECT_FALSE(table.abandon("missing", "r"));
    EXPECT_FALSE(table.lookup("missing"));

    EXPECT_STREQ(request_state_name(RequestState::running), "running");
    EXPECT_STREQ(request_state_name(static_cast<RequestState>(9)), "?");
}

TEST(RequestTableTest, RecentListsTheLastTwentyOldestFirst) {
    RequestTable table;
    for (int i = 0; i < 5; ++i) table.accept(key_of(i), JsonValue(i), "c");
    std::vector<RequestRecord> records = table.recent();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records.front().key, "0");
    // Of the 25 keys 0 to 24 the newest 20 are listed, so the first is 5.
    for (int i = 5; i < 25; ++i) table.accept(key_of(i), JsonValue(i), "c");
    records = table.recent();
    ASSERT_EQ(records.size(), 20u);
    EXPECT_EQ(records.front().key, "5");
    EXPECT_EQ(records.back().key, "24");
}

// The server thread accepts and withdraws while the user-interface thread
// claims and completes. On at most 512 keys nothing is pruned, so every key
// ends in exactly one final state, and a withdrawal that succeeded never goes
// with a claim that ran.
TEST(RequestTableTest, TwoThreadsAgreeOnEveryFate) {
    constexpr int keys = 500;
    RequestTable table;
    std::vector<char> abandoned(keys, 0);
    // Both threads give the same command, so no claim should end in conflict and a slot left
    // unwritten fails the checks. Each vector has one writing thread and is read after the joins,
    // so it needs no lock.
    std::vector<ClaimResult> claims(keys, ClaimResult::conflict);

    std::thread server([&] {
        std::mt19937 random(1);
        for (int i = 0; i < keys; ++i) {
            // The other thread may have claimed this key already; accept then changes nothing and
            // abandon fails.
            table.accept(key_of(i), JsonValue(i), "cmd");
            if (random() % 4) std::this_thread::yield();
            abandoned[i] = table.abandon(key_of(i), "abandoned " + key_of(i));
        }
    });
    std::thread ui([&] {
        std::mt19937 random(2);
        for (int i = 0; i < keys; ++i) {
            if (random() % 4) std::this_thread::yield();
            claims[i] = table.claim(key_of(i), JsonValue(i), "cmd");
            if (claims[i] == ClaimResult::run) table.complete(key_of(i), "done " + key_of(i));
        }
    });
    server.join();
    ui.join();

    EXPECT_EQ(table.size(), static_cast<size_t>(keys));
    for (int i = 0; i < keys; ++i) {
        SCOPED_TRACE(i);
        const auto record = table.lookup(key_of(i));
        ASSERT_TRUE(record);
        if (abandoned[i]) {
            EXPECT_EQ(claims[i], ClaimResult::abandoned);
            EXPECT_EQ(record->state, RequestState::abandoned);
            EXPECT_EQ(record->reply, "abandoned " + key_of(i));
        } else {
            EXPECT_EQ(claims[i], ClaimResult::run);
            EXPECT_EQ(record->state, RequestState::done);
            EXPECT_EQ(record->reply, "done " + key_of(i));
        }
    }
}

}  // namespace
}  // namespace agentdrive
