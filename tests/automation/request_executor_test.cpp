/*
 * Checks the executor's replies to request lines as exact JSON text, along with how often the fake
 * host really ran each command. A line passed to handle_line becomes a task posted to a
 * user-interface thread while the calling thread waits for a result, a dialog, a deadline or
 * shutdown. The tests steer that race by pausing the interface thread, holding a command or
 * showing a fake dialog. Automatic ids count up from auto-1 in each executor, so the order of
 * calls within a test is part of its expected text.
 */
#include "automation/request_executor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "agent_test_host.h"

namespace agentdrive {
namespace {

using agentdrive_test::FakeProbe;
using agentdrive_test::TestHost;
using agentdrive_test::UiThread;

// The default deadline is long, so a test that sets none gets a real answer, not a timeout. The
// slice is short beside the deadlines used with a live interface thread, which lets a waiting call
// notice a dialog or shutdown early.
RequestExecutor::Options quick_options(int32_t default_deadline_ms = 10000) {
    RequestExecutor::Options options;
    options.default_deadline_ms = default_deadline_ms;
    options.slice_ms = 20;
    return options;
}

// Members are destroyed executor first, then the user-interface thread
// (joined), then the core and the host.
struct Rig {
    explicit Rig(int32_t default_deadline_ms = 10000)
        : executor(core, ui.poster(), quick_options(default_deadline_ms)) {}

    // Declared first and so destroyed last: host and core are both given its address.
    FakeProbe probe;
    // ui is declared further down and is not yet constructed here, so TestHost's constructor may
    // keep this address but must not use the thread through it.
    TestHost host{&ui, &probe};
    AgentCore core{host, &probe};
    UiThread ui;
    RequestExecutor executor;

    // Polls the outcome bypass until the request's state is `state`, for at
    // most about five seconds.
    JsonValue wait_for_state(const std::string& id, const std::string& state) {
        JsonValue result;
        for (int attempt = 0; attempt < 500; ++attempt) {
            JsonValue reply;
            // The lower-case outcome is answered without the interface thread and uses up no
            // automatic id. Polling therefore works while a command blocks that thread, and does
            // not shift the ids a test expects.
            parse_json(executor.handle_line("outcome " + id), &reply);
            // An error reply, such as not_found before the request is registered, has no result.
            // The last one seen is then kept for the failure message.
            if (const JsonValue* found = reply.at_path("result")) result = *found;
            const JsonValue* current = result.find("state");
            if (current && current->text == state) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // FAIL() needs a function returning void, so the failure is recorded and the caller goes
        // on with the last result seen.
        ADD_FAILURE() << id << " never reached " << state << ": " << result.dump();
        return result;
    }
};

struct Exchange {
    std::string request;
    std::string reply;
};

TEST(RequestExecutorTest, IdsAndTheOutcomeBypass) {
    Rig rig;
    // The order matters: echo a and echo b take auto-1 and auto-2, requests naming their own id
    // take no number, and OUTCOME then gets auto-3. Id 7 stays a number in the replies. The id q
    // is echoed by the bypass but not registered, so it is missing from the recent list.
    const std::vector<Exchange> exchanges = {
        {"echo a", R"({"ok":true,"id":"auto-1","cmd":"echo a","result":{"text":"a"}})"},
        {" \techo b\r", R"({"ok":true,"id":"auto-2","cmd":"echo b","result":{"text":"b"}})"},
        {R"({"cmd":"echo c","id":7})",
         R"({"ok":true,"id":7,"cmd":"echo c","result":{"text":"c"}})"},
        {R"({"cmd":"echo c","id":7})",
         R"({"ok":true,"id":7,"cmd":"echo c","result":{"text":"c"},"replayed":true})"},
        {R"({"cmd":"echo d","id":7})",
         R"({"ok":false,"cmd":"echo d","code":"id_conflict","error":"id already used for a different command"})"},
        {"", ""},
        {"  # comment", ""},
        {"{nope",
         R"({"ok":false,"cmd":"{nope","code":"usage","error":"request is not valid JSON: expected key at offset 1"})"},
        {R"({"cmd":5,"id":1})",
         R"({"ok":false,"cmd":"{\"cmd\":5,\"id\":1}","code":"usage","error":"request needs a string \"cmd\""})"},
        {"outcome auto-2",
         R"({"ok":true,"cmd":"outcome auto-2","result":{"id":"auto-2","state":"done","cmd":"echo b",)"
         R"("reply":{"ok":true,"id":"auto-2","cmd":"echo b","result":{"text":"b"}}}})"},
        {R"({"cmd":"outcome 7","id":"q"})",
         R"({"ok":true,"id":"q","cmd":"outcome 7","result":{"id":7,"state":"done","cmd":"echo c",)"
         R"("reply":{"ok":true,"id":7,"cmd":"echo c","result":{"text":"c"}}}})"},
        {"outcome nine",
         R"({"ok":false,"cmd":"outcome nine","code":"not_found","error":"outcome: no request with id \"nine\""})"},
        // Any other spelling takes the ordinary road to the user-interface
        // thread, where the core's outcome sees its own request running.
        {"OUTCOME",
         R"({"ok":true,"id":"auto-3","cmd":"OUTCOME","result":{"recent":[)"
         R"({"id":"auto-1","state":"done","cmd":"echo a"},{"id":"auto-2","state":"done","cmd":"echo b"},)"
         R"({"id":7,"state":"done","cmd":"echo c"},{"id":"auto-3","state":"running","cmd":"OUTCOME"}]}})"},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.request);
        EXPECT_EQ(rig.executor.handle_line(e.request), e.reply);
    }
    // One run each for a, b and the first c; the replay and the id conflict ran nothing.
    EXPECT_EQ(rig.host.runs("echo"), 3);
    const std::string recent = rig.executor.handle_line("outcome");
    // Only the start is compared. The missing id shows that the bare lower-case spelling takes the
    // bypass too.
    EXPECT_EQ(recent.find(R"({"ok":true,"cmd":"outcome","result":{"recent":[{"id":"auto-1",)"), 0u)
        << recent;
}

TEST(RequestExecutorTest, DeadlineBeforeTheStartWithdrawsTheRequest) {
    Rig rig(400);
    // Tasks queue up but none starts, so each deadline below passes before its request has begun.
    rig.ui.pause();
    struct Case {
        std::string request;
        std::string reply;
    };
    // The error text shows which deadline applied: 250 and 30 are taken as given, while zero, a
    // hugely negative number and no deadline at all fall back to the rig's 400. Waiting them out
    // takes about 1.5 seconds (250 + 3 x 400 + 30).
    const std::vector<Case> cases = {
        {R"({"cmd":"echo x","deadline_ms":250})",
         R"({"ok":false,"id":"auto-1","cmd":"echo x","code":"abandoned","error":"request \"auto-1\" did not start within 250 ms and was withdrawn"})"},
        {R"({"cmd":"echo x","deadline_ms":0})",
         R"({"ok":false,"id":"auto-2","cmd":"echo x","code":"abandoned","error":"request \"auto-2\" did not start within 400 ms and was withdrawn"})"},
        {R"({"cmd":"echo x","deadline_ms":-1e999})",
         R"({"ok":false,"id":"auto-3","cmd":"echo x","code":"abandoned","error":"request \"auto-3\" did not start within 400 ms and was withdrawn"})"},
        {"echo x",
         R"({"ok":false,"id":"auto-4","cmd":"echo x","code":"abandoned","error":"request \"auto-4\" did not start within 400 ms and was withdrawn"})"},
        {R"({"cmd":"echo x","id":"mine","deadline_ms":30})",
         R"({"ok":false,"id":"mine","cmd":"echo x","code":"abandoned","error":"request \"mine\" did not start within 30 ms and was withdrawn"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(rig.executor.handle_line(c.request), c.reply);
    }
    rig.ui.resume();
    // Tasks run in order, so once this reply is back the withdrawn ones ran.
    EXPECT_EQ(
        rig.executor.handle_line("status"),
        R"({"ok":true,"id":"auto-5","cmd":"status","result":{"host":"test host","busy":false}})");
    EXPECT_EQ(rig.host.runs("echo"), 0);
    // The registry key is the id as JSON text, so a string id keeps its quotes here, while the
    // number 1 is looked up as plain 1.
    EXPECT_EQ(rig.core.requests.lookup("\"mine\"")->state, RequestState::abandoned);
    // A resend gets the withdrawal, and still runs nothing.
    EXPECT_EQ(rig.executor.handle_line(R"({"cmd":"echo x","id":"mine"})"), cases.back().reply);
    // Unlike the replay of a finished request, the reply just matched has no "replayed" member: it
    // is the withdrawal word for word.
    EXPECT_EQ(rig.host.runs("echo"), 0);
}

TEST(RequestExecutorTest, DeadlineWhileRunningAnswersPendingThenTheOutcome) {
    Rig rig;
    // The command blocks until release_holds. The deadline of one second leaves the interface
    // thread time to start it; a request not yet started would be answered as abandoned, not
    // pending.
    EXPECT_EQ(
        rig.executor.handle_line(R"({"cmd":"hold","deadline_ms":1000})"),
        R"({"ok":false,"id":"auto-1","cmd":"hold","code":"pending","error":"request \"auto-1\" started and is still running; poll: outcome \"auto-1\""})");
    EXPECT_EQ(
        rig.executor.handle_line("outcome auto-1"),
        R"({"ok":true,"cmd":"outcome auto-1","result":{"id":"auto-1","state":"running","cmd":"hold"}})");
    rig.host.release_holds();
    const JsonValue done = rig.wait_for_state("auto-1", "done");
    EXPECT_EQ(
        done.dump(),
        R"({"id":"auto-1","state":"done","cmd":"hold","reply":{"ok":true,"id":"auto-1","cmd":"hold","result":"released"}})");
    // An automatic id can be named explicitly in a resend, which fetches the late result without a
    // second run.
    EXPECT_EQ(rig.executor.handle_line(R"({"cmd":"hold","id":"auto-1"})"),
              R"({"ok":true,"id":"auto-1","cmd":"hold","result":"released","replayed":true})");
    EXPECT_EQ(rig.host.runs("hold"), 1);
}

TEST(RequestExecutorTest, ModalDialogIsAnsweredWhileTheCommandWaits) {
    // The reply arrives on seeing the dialog, long before the 60000 ms deadline, and the request
    // stays in state running behind it.
    Rig rig;
    // The command keeps its dialog up until the test closes it.
    EXPECT_EQ(
        rig.executor.handle_line(R"({"cmd":"modal 60000","deadline_ms":60000})"),
        R"({"ok":true,"id":"auto-1","cmd":"modal 60000","state":"dialog","modal":{"present":true,"title":"Save changes?"},"result":{"waiting":"dialog","outcome":"\"auto-1\""}})");
    EXPECT_EQ(
        rig.executor.handle_line("outcome auto-1"),
        R"({"ok":true,"cmd":"outcome auto-1","result":{"id":"auto-1","state":"running","cmd":"modal 60000"}})");
    // Hiding the dialog lets the command return, and its real reply is then found through the
    // outcome.
    rig.probe.hide();
    EXPECT_EQ(rig.wait_for_state("auto-1", "done").at_path("reply")->dump(),
              R"({"ok":true,"id":"auto-1","cmd":"modal 60000","result":"closed"})");

    // Waiting commands are never answered with the dialog.
    rig.probe.show(json_from_text(R"({"present":true})"));
    // The sleep of 100 ms spans about five slices of 20 ms, so the wait has several chances to see
    // the dialog and must pass over each.
    EXPECT_EQ(rig.executor.handle_line("wait sleep 100"),
              R"({"ok":true,"id":"auto-2","cmd":"wait sleep 100","result":{"slept":100}})");
    rig.probe.hide();
}

TEST(RequestExecutorTest, ShutdownEndsTheWaitWithinASlice) {
    struct Case {
        const char* request;
        bool pause_ui;
        const char* reply;
    };
    // Deadlines too large for 32 bits are clamped to 2147483647 ms, about 24 days. Only the
    // shutdown can end these waits in time; if it did not, the join below would hang.
    const Case cases[] = {
        {R"({"cmd":"echo x","deadline_ms":1e10})", true,
         R"({"ok":false,"id":"auto-1","cmd":"echo x","code":"abandoned","error":"request \"auto-1\" did not start within 2147483647 ms and was withdrawn"})"},
        {R"({"cmd":"echo x","deadline_ms":1e999})", true,
         R"({"ok":false,"id":"auto-1","cmd":"echo x","code":"abandoned","error":"request \"auto-1\" did not start within 2147483647 ms and was withdrawn"})"},
        {R"({"cmd":"hold","deadline_ms":60000})", false,
         R"({"ok":false,"id":"auto-1","cmd":"hold","code":"pending","error":"request \"auto-1\" started and is still running; poll: outcome \"auto-1\""})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Rig rig;
        if (c.pause_ui) rig.ui.pause();
        std::string reply;
        // handle_line blocks, so it needs its own thread. The reply is read only after the join,
        // which orders the write before the read.
        std::thread server([&] { reply = rig.executor.handle_line(c.request); });
        // The pending answer needs a command that has started. In the paused cases nothing is
        // awaited, so shutdown may come before or after the request is posted, and the reply must
        // be the same.
        if (!c.pause_ui) rig.wait_for_state("auto-1", "running");
        rig.executor.begin_shutdown();
        server.join();
        EXPECT_EQ(reply, c.reply);
        // The rig's destructor joins the interface thread, which cannot finish while a command is
        // still held.
        rig.host.release_holds();
        rig.ui.resume();
    }
}

TEST(RequestExecutorTest, ExceptionOutsideTheHandlerStillAnswersAndCompletes) {
    Rig rig;
    rig.probe.show(json_from_text(R"({"present":true})"));
    // With a dialog present, describing it throws. The command itself runs, as the count below
    // shows, so the exception comes from the code around it, and the request must still end as
    // done, not stay running.
    rig.probe.fail_descriptions(true);
    EXPECT_EQ(
        rig.executor.handle_line("echo x"),
        R"({"ok":false,"id":"auto-1","cmd":"echo x","code":"exception","error":"exception: probe failed"})");
    EXPECT_EQ(rig.core.requests.lookup("\"auto-1\"")->state, RequestState::done);
    EXPECT_EQ(rig.host.runs("echo"), 1);
}

TEST(RequestExecutorTest, TasksThatOutliveTheExecutorDoNothing) {
    FakeProbe probe;
    TestHost host(nullptr, &probe);
    AgentCore core(host, &probe);
    // Outlives the executor and stands in for the interface thread's queue: tasks are stored, and
    // run only when the test calls them.
    std::vector<RequestExecutor::Task> kept;
    {
        RequestExecutor::Options options = quick_options();
        RequestExecutor executor(
            core, [&kept](RequestExecutor::Task task) { kept.push_back(std::move(task)); },
            options);
        // Accepted earlier, so this request is not registered again and its
        // deadline answers pending rather than withdrawing it.
        core.requests.accept("1", JsonValue(1), "echo late");
        EXPECT_EQ(
            executor.handle_line(R"({"cmd":"echo late","id":1,"deadline_ms":20})"),
            R"({"ok":false,"id":1,"cmd":"echo late","code":"pending","error":"request 1 started and is still running; poll: outcome 1"})");
    }
    ASSERT_EQ(kept.size(), 1u);
    // The executor is gone by now, so the task must notice that without touching it. The host and
    // core still exist, and they show that nothing ran and the state did not move.
    kept.front()();
    EXPECT_EQ(host.runs("echo"), 0);
    EXPECT_EQ(core.requests.lookup("1")->state, RequestState::accepted);
}

}  // namespace
}  // namespace agentdrive
