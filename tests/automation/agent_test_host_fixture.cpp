/*
 * Runs a pretend host for the automation core: a worker thread acting as the UI thread, a scripted
 * dialog probe, and a host with canned JSON state and extra commands. A task posted to the queue
 * runs on the worker, and a command handler that waits there calls the host's pump, which drains
 * further queued tasks on the same thread. The queue, the probe and the host each guard their
 * state with their own mutex, so a test thread can change it while a command runs. Register the
 * test commands after all others, because registration ends by wrapping every handler then in the
 * registry with a run counter.
 */
#include "agent_test_host.h"

#include <chrono>
#include <stdexcept>

#include "automation/dialog_description.h"
#include "automation/md5.h"

namespace agentdrive_test {

using agentdrive::ArgSpec;
using agentdrive::Command;
using agentdrive::CommandKind;
using agentdrive::CommandSpec;
using agentdrive::JsonValue;
using agentdrive::Response;

// The thread starts inside the initializer and at once uses the mutex, queue and flags, so the
// class has to declare those members before thread_.
UiThread::UiThread() : thread_([this] { run(); }) {}

// Stops without draining: take() tests stopping_ before it looks at the queue, so waiting tasks
// are dropped, while one already running finishes before join() returns. A paused thread wakes for
// the stop as well.
UiThread::~UiThread() {
    {
        // The flag changes under the lock so that the worker cannot miss the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Tasks start in posting order, either from run() or from a nested pump(). While paused they only
// collect in the queue.
void UiThread::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

// The returned callable keeps a plain pointer to this object, so it must not be called once the
// UiThread is gone.
agentdrive::RequestExecutor::Poster UiThread::poster() {
    return [this](std::function<void()> task) { post(std::move(task)); };
}

// Holds back tasks that have not been taken yet. One already running continues, but its nested
// pump() calls find nothing until resume().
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

// Moves out the oldest task, or returns nothing when stopping, paused or empty. With wait set it
// sleeps until there is work or a stop; without it, it answers at once, so a pump never blocks.
// The caller runs the task after the mutex is released, which lets a task post or pump in turn.
std::optional<std::function<void()>> UiThread::take(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait) {
        wake_.wait(lock, [this] { return stopping_ || (!paused_ && !tasks_.empty()); });
    }
    // After a wait only stopping_ can make this true; the other two tests serve the call that does
    // not wait.
    if (stopping_ || paused_ || tasks_.empty()) return std::nullopt;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
}

void UiThread::run() {
    for (;;) {
        std::optional<std::function<void()>> task = take(true);
        if (!task) {
            // take() gave up the mutex on return, so the flag is read again under the lock.
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        (*task)();
    }
}

// Runs tasks until none can be taken, including those posted meanwhile. When task A pumps, a
// queued task B runs to its end inside A, and only then does A go on.
void UiThread::pump() {
    while (std::optional<std::function<void()>> task = take(false)) (*task)();
}

// This JSON description takes precedence over the modal_ stack in describe_modal().
// find_modal_dialog(), captures and actions look only at the dialog lists and do not see it.
void FakeProbe::show(JsonValue description) {
    std::lock_guard lock(mutex_);
    dialog_ = std::move(description);
}

void FakeProbe::hide() {
    std::lock_guard lock(mutex_);
    dialog_.reset();
}

// modal_ is a stack: its last entry is the dialog on top.
void FakeProbe::push_dialog(agentdrive::DialogInfo dialog) {
    std::lock_guard lock(mutex_);
    modal_.push_back(std::move(dialog));
}

// Handle 0 means the top modal dialog and does nothing when there is none. Any other handle
// removes every match from both lists, so a dialog that is shown but no longer modal can be closed
// too.
void FakeProbe::close_dialog(agentdrive::DialogHandle window) {
    std::lock_guard lock(mutex_);
    if (window == 0) {
        if (!modal_.empty()) modal_.pop_back();
        return;
    }
    for (auto* list : {&modal_, &shown_}) {
        std::erase_if(*list, [&](const agentdrive::DialogInfo& d) { return d.window == window; });
    }
}

// Moves the top dialog to shown_, where it is still live and can be described, captured and acted
// on, but no longer counts as modal. With A below B on the stack, B moves and A becomes the top.
void FakeProbe::keep_top_shown_unmodal() {
    std::lock_guard lock(mutex_);
    if (modal_.empty()) return;
    shown_.push_back(modal_.back());
    modal_.pop_back();
}

void FakeProbe::set_accessible_names(std::vector<std::string> texts,
                                     std::vector<std::string> buttons) {
    std::lock_guard lock(mutex_);
    accessible_texts_ = std::move(texts);
    accessible_buttons_ = std::move(buttons);
}

std::vector<std::string> FakeProbe::actions() {
    std::lock_guard lock(mutex_);
    return actions_;
}

// While set, actions return false and leave no entry in the action log.
void FakeProbe::fail_actions(bool fail) {
    std::lock_guard lock(mutex_);
    fail_actions_ = fail;
}

void FakeProbe::fail_captures(bool fail) {
    std::lock_guard lock(mutex_);
    fail_captures_ = fail;
}

// True for a dialog from show() as well as for one on the stack, so a wait for it to turn false
// needs both gone.
bool FakeProbe::modal_present() {
    std::lock_guard lock(mutex_);
    return dialog_.has_value() || !modal_.empty();
}

// Affects describe_modal() alone, which then throws; describe() goes on answering by handle.
void FakeProbe::fail_descriptions(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
}

std::optional<JsonValue> FakeProbe::describe_modal() {
    std::lock_guard lock(mutex_);
    if (fail_) throw std::runtime_error("probe failed");
    // One return serves two cases: the description from show() if there is one, or an empty
    // optional when no dialog of either kind is up.
    if (dialog_ || modal_.empty()) return dialog_;
    // The names are merged into a copy, so the stored dialog stays as the test pushed it.
    agentdrive::DialogInfo top = modal_.back();
    agentdrive::merge_accessible_names(top, accessible_texts_, accessible_buttons_);
    return agentdrive::dialog_to_json(top);
}

// A null out only asks whether a modal dialog is up.
bool FakeProbe::find_modal_dialog(agentdrive::DialogInfo* out) {
    std::lock_guard lock(mutex_);
    if (modal_.empty()) return false;
    if (out) *out = modal_.back();
    return true;
}

// The caller must hold mutex_ and use the pointer only while holding it, since a push or close can
// move or erase entries. Modal dialogs are searched first, and the first match wins.
const agentdrive::DialogInfo* FakeProbe::find_window(agentdrive::DialogHandle window) const {
    for (const auto* list : {&modal_, &shown_}) {
        for (const agentdrive::DialogInfo& dialog : *list) {
            if (dialog.window == window) return &dialog;
        }
    }
    return nullptr;
}

bool FakeProbe::describe(agentdrive::DialogHandle window, agentdrive::DialogInfo* out) {
    std::lock_guard lock(mutex_);
    const agentdrive::DialogInfo* dialog = find_window(window);
    if (!dialog) return false;
    *out = *dialog;
    return true;
}

bool FakeProbe::enrich(agentdrive::DialogInfo& dialog) {
    std::lock_guard lock(mutex_);
    return agentdrive::merge_accessible_names(dialog, accessible_texts_, accessible_buttons_);
}

bool FakeProbe::is_live(agentdrive::DialogHandle window) {
    std::lock_guard lock(mutex_);
    return find_window(window) != nullptr;
}

// Shared path of keys, clicks and button presses: logs the action if the dialog is still listed.
// Only the window handle is compared, so an older copy of the description works as long as its
// window is live.
bool FakeProbe::act(const agentdrive::DialogInfo& dialog, std::string action) {
    std::lock_guard lock(mutex_);
    if (fail_actions_ || !find_window(dialog.window)) return false;
    actions_.push_back(std::move(action));
    return true;
}

bool FakeProbe::post_key(const agentdrive::DialogInfo& dialog, agentdrive::DialogKey key) {
    // The enum's numeric value is the index, so value 0 logs "key enter". A new key needs an entry
    // at its own position.
    const char* names[] = {"enter", "escape", "tab"};
    return act(dialog, std::string("key ") + names[static_cast<int>(key)]);
}

bool FakeProbe::post_click(const agentdrive::DialogInfo& dialog, int64_t x, int64_t y) {
    return act(dialog, "click " + std::to_string(x) + " " + std::to_string(y));
}

bool FakeProbe::press_button(const agentdrive::DialogInfo& dialog,
                             const agentdrive::DialogControl& control) {
    return act(dialog, "press " + std::to_string(control.id));
}

// No dialog is passed in, so only the failure switch can refuse the text; there is no check for a
// live window.
bool FakeProbe::set_text(const agentdrive::DialogControl& control, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (fail_actions_) return false;
    actions_.push_back("type " + std::to_string(control.id) + " " + std::string(text));
    return true;
}

// Produces a synthetic picture of the dialog's size. On failure the outputs are left untouched.
bool FakeProbe::capture(const agentdrive::DialogInfo& dialog, std::vector<uint8_t>* rgba,
                        int32_t* width, int32_t* height) {
    std::lock_guard lock(mutex_);
    if (fail_captures_ || !find_window(dialog.window)) return false;
    *width = dialog.width;
    *height = dialog.height;
    rgba->clear();
    // Each pixel encodes its position, which lets a test tell where a crop came from: (3, 5)
    // becomes 3, 5, 8, 255. The values wrap at 256, so (300, 0) becomes 44, 0, 44, 255.
    for (int32_t y = 0; y < dialog.height; ++y) {
        for (int32_t x = 0; x < dialog.width; ++x) {
            rgba->insert(rgba->end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                       static_cast<uint8_t>(x + y), 255});
        }
    }
    return true;
}

// Either pointer may be null: pump() then drains no queue, and the "modal" command shows no
// dialog.
TestHost::TestHost(UiThread* ui, FakeProbe* probe) : ui_(ui), probe_(probe) {
    parse_json(R"({"host":"test host","revision":3,)"
               R"("doc":{"strokes":3,"layers":["ink","sketch"],"modified":false,"text":[]},)"
               R"("last":"host's own","tool":{"tool":"pen","size":4},)"
               R"("view":{"zoom":1.005,"animating":false,"size":[800,600]}})",
               &dump_);
    status_ = JsonValue::object();
    status_.set("busy", false);
}

// A command that has not run reads as 0.
int TestHost::runs(const std::string& name) {
    std::lock_guard lock(mutex_);
    return runs_[name];
}

void TestHost::count_run(const std::string& name) {
    std::lock_guard lock(mutex_);
    ++runs_[name];
}

JsonValue TestHost::dump() {
    std::lock_guard lock(mutex_);
    return dump_;
}

JsonValue TestHost::status() {
    std::lock_guard lock(mutex_);
    return status_;
}

void TestHost::set_dump_member(const std::string& key, JsonValue value) {
    std::lock_guard lock(mutex_);
    dump_.set(key, std::move(value));
}

void TestHost::set_status(JsonValue status) {
    std::lock_guard lock(mutex_);
    status_ = std::move(status);
}

// The count runs over all pumps of this host, not from this call: with 3 the action runs during
// the third pump() overall. A count that has already passed never matches.
void TestHost::after_pumps(int pumps, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    pump_actions_.emplace_back(pumps, std::move(action));
}

std::vector<int32_t> TestHost::pump_log() {
    std::lock_guard lock(mutex_);
    return pump_log_;
}

// Logs the time waited, runs the actions due at this pump and then drains the UI queue.
void TestHost::pump(int32_t waited_ms) {
    // Due actions are collected under the lock and run after it is released, because an action may
    // call host methods that take the same mutex.
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(mutex_);
        pump_log_.push_back(waited_ms);
        const int count = static_cast<int>(pump_log_.size());
        for (auto& [pumps, action] : pump_actions_) {
            if (pumps == count && action) due.push_back(std::move(action));
        }
    }
    for (const std::function<void()>& action : due) action();
    // Queued UI tasks must run on the UI thread, so a pump from another thread leaves them alone.
    if (ui_ && ui_->on_this_thread()) ui_->pump();
}

// Keeps a copy of the pixels in memory and writes no file. The buffer must hold width * height * 4
// bytes, for example 64 for 8 by 2; the cast makes the product a size_t before it can overflow an
// int.
bool TestHost::write_png(const std::string& path, const uint8_t* rgba, int32_t width,
                         int32_t height) {
    if (!png_writer_works) return false;
    std::lock_guard lock(mutex_);
    written_pngs_.push_back(
        {path, width, height,
         std::vector<uint8_t>(rgba, rgba + static_cast<size_t>(width) * height * 4)});
    return true;
}

std::vector<TestHost::WrittenPng> TestHost::written_pngs() {
    std::lock_guard lock(mutex_);
    return written_pngs_;
}

// Notes the exit code instead of ending the process, so the test can go on and check it.
bool TestHost::terminate(uint32_t exit_code) {
    if (!can_terminate) return false;
    terminated_code = exit_code;
    return true;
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
        // Tested before the first pump, so a wait of 0 ms returns without pumping.
        if (waited >= milliseconds || (until && until())) return;
        // The host gets the total time since the start, not the time since the last pump, so the
        // logged values never fall within one wait.
        host.pump(static_cast<int32_t>(waited));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

// The handlers refer to this host and to the core, so both must outlive any command run through
// the registry. Call this once per core: a second call would wrap the core's already wrapped
// handlers again and count each of their runs twice.
void TestHost::register_commands(agentdrive::AgentCore& core) {
    for (const char* name : {"sleep", "wait sleep"}) {
        core.registry.add(CommandSpec(name, "sleep pumping", CommandKind::control)
                              .arg(ArgSpec::integer("ms", "milliseconds", true)),
                          [this, name](const Command& command) {
                              // The argument is declared as a required integer and read without a
                              // test, so the handler relies on validation having passed.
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
                          .arg(ArgSpec::integer("byte", "pixel byte", true))
                          .arg(ArgSpec::flag("--no-pixels", "record the hash alone", 0))
                          .arg(ArgSpec::rest("rects", "x y w h r g b a, repeated")),
                      [&core](const Command& command) {
                          // Positionals leave out "--no-pixels", so the indexes hold wherever the
                          // flag stands: file, width, height, byte, then the rectangles from index
                          // 4.
                          const std::vector<std::string> words = command.positionals();
                          const auto integer = [&words](size_t i) {
                              return static_cast<int32_t>(std::stol(words.at(i)));
                          };
                          const int32_t w = integer(1);
                          const int32_t h = integer(2);
                          // A size that is not positive gives an empty buffer; without the test a
                          // negative one would turn into a huge size_t.
                          std::vector<uint8_t> pixels(
                              w > 0 && h > 0 ? static_cast<size_t>(w) * h * 4 : 0,
                              static_cast<uint8_t>(integer(3)));
                          // Takes eight words per rectangle and ignores an incomplete last group.
                          // With 12 words, i = 4 passes because 4 + 8 <= 12, and i = 12 ends the
                          // loop.
                          for (size_t i = 4; i + 8 <= words.size(); i += 8) {
                              const int32_t x0 = integer(i), y0 = integer(i + 1);
                              for (int32_t y = y0; y < y0 + integer(i + 3); ++y) {
                                  for (int32_t x = x0; x < x0 + integer(i + 2); ++x) {
                                      // Row-major offset of a four-byte pixel: with w = 10, x = 2
                                      // and y = 1 it is (10 + 2) * 4 = 48. at() throws instead of
                                      // writing past the buffer.
                                      uint8_t* p = &pixels.at((static_cast<size_t>(y) * w + x) * 4);
                                      for (int c = 0; c < 4; ++c) {
                                          p[c] = static_cast<uint8_t>(integer(i + 4 + c));
                                      }
                                  }
                              }
                          }
                          agentdrive::Md5Context md5;
                          agentdrive::md5_update(md5, pixels.data(), pixels.size());
                          agentdrive::Md5Digest digest;
                          agentdrive::md5_final(md5, digest);
                          const std::string hash = agentdrive::md5_hex(digest);
                          // An empty image counts like the flag: null is passed and only the hash
                          // goes with the size.
                          const bool keep = !pixels.empty() && !command.has("--no-pixels");
                          core.note_rendered(words[0], hash, keep ? pixels.data() : nullptr, w, h);
                          JsonValue result = JsonValue::object();
                          result.set("file", words[0]);
                          result.set("hash", hash);
                          return Response::success(std::move(result));
                      });
    core.registry.add(CommandSpec("throw", "throws", CommandKind::control),
                      [this](const Command& command) -> Response {
                          // An int does not derive from std::exception, so "throw other" gets past
                          // a handler for std::exception, while any other argument gives an
                          // ordinary one.
                          if (command.arg(0) == "other") throw 42;
                          throw std::runtime_error("boom");
                      });
    CommandSpec keep("keep", "keeps last", CommandKind::read);
    keep.keeps_last = true;
    core.registry.add(keep,
                      [this](const Command&) { return Response::success(JsonValue("kept")); });
    core.registry.add(CommandSpec("needs view", "capability", CommandKind::read)
                          .require("canvas")
                          .require("view"),
                      [this](const Command&) { return Response::success(JsonValue::object()); });
    core.registry.add(CommandSpec("modal", "opens a dialog", CommandKind::control)
                          .arg(ArgSpec::integer("ms", "how long", true)),
                      [this](const Command& command) {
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
                          // Needed when the time ran out first; otherwise the dialog would stay up
                          // after the command had answered.
                          if (probe_) probe_->hide();
                          return Response::success(JsonValue("closed"));
                      });
    core.registry.add(CommandSpec("hold", "runs until released", CommandKind::control),
                      [this](const Command&) {
                          // The ten-second limit keeps a test that never releases the hold from
                          // hanging.
                          sleep_pumping(*this, 10000, [this] { return holds_released_.load(); });
                          return Response::success(JsonValue("released"));
                      });
    core.registry.add(CommandSpec("reenter", "nested request", CommandKind::control),
                      [this, &core](const Command&) {
                          // Sends a second request from inside a running handler. The test sets
                          // reentry_line beforehand and reads the inner answer from reentry_reply,
                          // apart from the outer one.
                          reentry_reply = core.handle_line(reentry_line);
                          return Response::success(JsonValue("outer"));
                      });

    // Count the runs of every command, the core's included.
    const std::vector<agentdrive::CommandRegistry::Entry> entries = core.registry.entries();
    // The loop walks a copy of the entries, since add() changes the registry's own list.
    for (const agentdrive::CommandRegistry::Entry& entry : entries) {
        // Adding under an existing name replaces that entry, so the wrapper takes the handler's
        // place and calls the saved one.
        core.registry.add(entry.spec, [this, name = entry.spec.name,
                                       handler = entry.handler](const Command& command) {
            // Counted before the call, so a handler that throws counts as run.
            count_run(name);
            return handler(command);
        });
    }
}

}  // namespace agentdrive_test
