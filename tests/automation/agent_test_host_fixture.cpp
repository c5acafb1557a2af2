#include "agent_test_host.h"

#include <chrono>
#include <stdexcept>

namespace agentdrive_test {

using agentdrive::ArgSpec;
using agentdrive::Command;
using agentdrive::CommandKind;
using agentdrive::CommandSpec;
using agentdrive::JsonValue;
using agentdrive::Response;

UiThread::UiThread() : thread_([this] { run(); }) {}

UiThread::~UiThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void UiThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

agentdrive::RequestExecutor::Poster UiThread::poster() {
    return [this](std::function<void()> task) { post(std::move(task)); };
}

void UiThread::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void UiThread::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    wake_.notify_all();
}

std::optional<std::function<void()>> UiThread::take(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) {
        wake_.wait(lock, [this] { return stopping_ || (!paused_ && !tasks_.empty()); });
    }
    if (stopping_ || paused_ || tasks_.empty()) return std::nullopt;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

void UiThread::run() {
    for (;;) {
        std::optional<std::function<void()>> task = take(true);
        if (!task) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        (*task)();
    }
}

void UiThread::pump() {
    while (std::optional<std::function<void()>> task = take(false)) (*task)();
}

void FakeProbe::show(JsonValue description) {
    std::lock_guard lock(mutex_);
    dialog_ = std::move(description);
}

void FakeProbe::hide() {
    std::lock_guard lock(mutex_);
    dialog_.reset();
}

bool FakeProbe::modal_present() {
    std::lock_guard lock(mutex_);
    return dialog_.has_value();
}

void FakeProbe::fail_descriptions(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

std::optional<JsonValue> FakeProbe::describe_modal() {
    std::lock_guard lock(mutex_);
    if (fail_) throw std::runtime_error("probe failed");
    return dialog_;
}

int TestHost::runs(const std::string& name) {
    std::lock_guard lock(mutex_);
    return runs_[name];
}

void TestHost::count_run(const std::string& name) {
    std::lock_guard lock(mutex_);
    ++runs_[name];
}

JsonValue TestHost::dump() {
    JsonValue state;
    parse_json(
        R"({"doc":{"strokes":3,"layers":["ink","sketch"]},"last":"host's own","tool":"pen"})",
        &state);
    return state;
}

JsonValue TestHost::status() {
    JsonValue status = JsonValue::object();
    status.set("busy", false);
    return status;
}

void TestHost::pump(int32_t) {
    if (ui_ && ui_->on_this_thread()) ui_->pump();
}

namespace {

// Sleeps in short steps, pumping between them as the waiting commands do,
// until the time is up or `until` (when given) holds.
void sleep_pumping(agentdrive::IAgentHost& host, int64_t milliseconds,
                   const std::function<bool()>& until = {}) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        if (waited >= milliseconds || (until && until())) return;
        host.pump(static_cast<int32_t>(waited));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

void TestHost::register_commands(agentdrive::AgentCore& core) {
    core.registry.add(CommandSpec("status", "liveness", CommandKind::read), [this](const Command&) {
        count_run("status");
        return Response::success(status());
    });
    core.registry.add(
        CommandSpec("echo", "echo", CommandKind::read).arg(ArgSpec::rest("text", "anything")),
        [this](const Command& command) {
            count_run("echo");
            std::string text;
            for (size_t i = 0; i < command.args.size(); ++i) {
                if (i) text += ' ';
                text += command.args[i];
            }
            JsonValue result = JsonValue::object();
            result.set("text", text);
            return Response::success(std::move(result));
        });
    for (const char* name : {"sleep", "wait sleep"}) {
        core.registry.add(CommandSpec(name, "sleep pumping", CommandKind::control)
                              .arg(ArgSpec::integer("ms", "milliseconds", true)),
                          [this, name](const Command& command) {
                              count_run(name);
                              sleep_pumping(*this, static_cast<int64_t>(*command.number(0)));
                              JsonValue result = JsonValue::object();
                              result.set("slept", static_cast<int64_t>(*command.number(0)));
                              return Response::success(std::move(result));
                          });
    }
    core.registry.add(CommandSpec("render", "render pixels", CommandKind::render)
                          .arg(ArgSpec::file("file", "key"))
                          .arg(ArgSpec::integer("w", "width", true))
                          .arg(ArgSpec::integer("h", "height", true))
                          .arg(ArgSpec::integer("byte", "pixel byte", true)),
                      [this, &core](const Command& command) {
                          count_run("render");
                          const int32_t w = static_cast<int32_t>(*command.number(1));
                          const int32_t h = static_cast<int32_t>(*command.number(2));
                          std::vector<uint8_t> pixels(
                              w > 0 && h > 0 ? static_cast<size_t>(w) * h * 4 : 0,
                              static_cast<uint8_t>(*command.number(3)));
                          core.note_rendered(command.arg(0), "md5 of " + command.arg(0),
                                             pixels.empty() ? nullptr : pixels.data(), w, h);
                          JsonValue result = JsonValue::object();
                          result.set("file", command.arg(0));
                          return Response::success(std::move(result));
                      });
    core.registry.add(CommandSpec("throw", "throws", CommandKind::control),
                      [this](const Command& command) -> Response {
                          count_run("throw");
                          if (command.arg(0) == "other") throw 42;
                          throw std::runtime_error("boom");
                      });
    CommandSpec keep("keep", "keeps last", CommandKind::read);
    keep.keeps_last = true;
    core.registry.add(keep, [this](const Command&) {
        count_run("keep");
        return Response::success(JsonValue("kept"));
    });
    core.registry.add(CommandSpec("check png", "assert a hash", CommandKind::read)
                          .arg(ArgSpec::file("file", "png"))
                          .arg(ArgSpec::string("md5", "hash", true)),
                      [this](const Command&) {
                          count_run("check png");
                          return Response::success(JsonValue::object());
                      });
    core.registry.add(CommandSpec("needs view", "capability", CommandKind::read)
                          .require("canvas")
                          .require("view"),
                      [this](const Command&) {
                          count_run("needs view");
                          return Response::success(JsonValue::object());
                      });
    core.registry.add(CommandSpec("modal", "opens a dialog", CommandKind::control)
                          .arg(ArgSpec::integer("ms", "how long", true)),
                      [this](const Command& command) {
                          count_run("modal");
                          if (probe_) {
                              JsonValue dialog = JsonValue::object();
                              dialog.set("present", true);
                              dialog.set("title", "Save changes?");
                              probe_->show(std::move(dialog));
                          }
                          // The dialog stays up for the time given or until
                          // the test closes it.
                          sleep_pumping(*this, static_cast<int64_t>(*command.number(0)),
                                        [this] { return probe_ && !probe_->modal_present(); });
                          if (probe_) probe_->hide();
                          return Response::success(JsonValue("closed"));
                      });
    core.registry.add(CommandSpec("hold", "runs until released", CommandKind::control),
                      [this](const Command&) {
                          count_run("hold");
                          sleep_pumping(*this, 10000, [this] { return holds_released_.load(); });
                          return Response::success(JsonValue("released"));
                      });
    core.registry.add(CommandSpec("quit", "close the connection", CommandKind::control),
                      [this, &core](const Command&) {
                          count_run("quit");
                          core.close_after_reply = true;
                          JsonValue result = JsonValue::object();
                          result.set("quit", true);
                          return Response::success(std::move(result));
                      });
    core.registry.add(CommandSpec("reenter", "nested request", CommandKind::control),
                      [this, &core](const Command&) {
                          count_run("reenter");
                          reentry_reply = core.handle_line(reentry_line);
                          return Response::success(JsonValue("outer"));
                      });
}

}  // namespace agentdrive_test
