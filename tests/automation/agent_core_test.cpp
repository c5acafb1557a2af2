/*
 * Drives AgentCore with request lines and compares whole replies byte for byte, so member order
 * and spacing are part of what is checked. A line is parsed, its command runs against the test
 * host, and the result is formatted as a JSON reply; along the way the core updates its request
 * records, the last result and the kept renders, which the tests then inspect directly. Every core
 * test builds its own host and core, so run counts and records start empty. The closing tests call
 * the argument checker and the request line helpers without a core.
 */
#include "automation/agent_core.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent_test_host.h"
#include "automation/argument_validation.h"
#include "automation/request_line.h"

namespace agentdrive {
namespace {

using agentdrive_test::FakeProbe;
using agentdrive_test::TestHost;

using agentdrive_test::Exchange;
using agentdrive_test::run_exchanges;

// A request is either plain text or a JSON object with a "cmd" string. Blank and comment lines get
// an empty reply, yet a JSON request with an empty command succeeds with an empty result. The
// reply repeats the command trimmed at its ends but with inner spaces and quotes intact, while the
// command itself sees split words: echo gets a and b c. When no command can be read, the whole
// line takes its place in the reply. A null id counts as no id.
TEST(AgentCoreTest, RepliesToRequestLines) {
    TestHost host;
    AgentCore core(host);
    run_exchanges(
        core,
        {
            {"", ""},
            {" \t\r\n", ""},
            {"  # a comment", ""},
            {R"({"cmd":""})", R"({"ok":true,"cmd":"","result":{}})"},
            {"STATUS", R"({"ok":true,"cmd":"STATUS","result":{"host":"test host","busy":false}})"},
            {" echo  a \"b c\" \r\n",
             R"({"ok":true,"cmd":"echo  a \"b c\"","result":{"text":"a b c"}})"},
            {"bogus x",
             R"j({"ok":false,"cmd":"bogus x","code":"unknown_command","error":"unknown command: bogus (try: help)"})j"},
            {"{bad",
             R"({"ok":false,"cmd":"{bad","code":"usage","error":"request is not valid JSON: expected key at offset 1"})"},
            {R"({"cmd":5})",
             R"({"ok":false,"cmd":"{\"cmd\":5}","code":"usage","error":"request needs a string \"cmd\""})"},
            {R"({"cmd":5,"id":3})",
             R"({"ok":false,"cmd":"{\"cmd\":5,\"id\":3}","code":"usage","error":"request needs a string \"cmd\""})"},
            {"check png",
             R"j({"ok":false,"cmd":"check png","code":"usage","error":"check png: missing argument <file> (usage: check png <file> <md5>)"})j"},
            {"needs view",
             R"({"ok":false,"cmd":"needs view","code":"unavailable","error":"needs view: host lacks capability view"})"},
            {"throw", R"({"ok":false,"cmd":"throw","code":"exception","error":"exception: boom"})"},
            {"throw other",
             R"({"ok":false,"cmd":"throw other","code":"exception","error":"unknown exception"})"},
            {R"({"cmd":" echo x ","id":null,"deadline_ms":5})",
             R"({"ok":true,"cmd":"echo x","result":{"text":"x"}})"},
        });
}

// An id makes a request repeatable: the same id with the same command returns the stored reply
// marked as replayed, and with another command it is a conflict. Records are keyed by the JSON
// text of the id, so 7 and "7" are different requests. Failed commands are stored and replayed
// too.
TEST(AgentCoreTest, IdsReplayAndConflict) {
    TestHost host;
    AgentCore core(host);
    run_exchanges(
        core,
        {
            {R"({"cmd":"echo hi","id":7})",
             R"({"ok":true,"id":7,"cmd":"echo hi","result":{"text":"hi"}})"},
            {R"({"id":7,"cmd":"echo hi"})",
             R"({"ok":true,"id":7,"cmd":"echo hi","result":{"text":"hi"},"replayed":true})"},
            {R"({"cmd":"echo other","id":7})",
             R"({"ok":false,"cmd":"echo other","code":"id_conflict","error":"id already used for a different command"})"},
            {R"({"cmd":"echo s","id":"7"})",
             R"({"ok":true,"id":"7","cmd":"echo s","result":{"text":"s"}})"},
            {R"({"cmd":"throw","id":[1]})",
             R"({"ok":false,"id":[1],"cmd":"throw","code":"exception","error":"exception: boom"})"},
            {R"({"cmd":"throw","id":[1]})",
             R"({"ok":false,"id":[1],"cmd":"throw","code":"exception","error":"exception: boom","replayed":true})"},
        });
    // Echo ran for 7 and for "7"; the replay and the conflict did not run it.
    EXPECT_EQ(host.runs("echo"), 2);
    EXPECT_EQ(host.runs("throw"), 1);
    // The key includes the quotes because it is the id as JSON text.
    EXPECT_EQ(core.requests.lookup("\"7\"")->state, RequestState::done);

    // Records withdrawn by the executor: the stored reply as it is, or the
    // core's own answer when none is stored.
    core.requests.accept("5", JsonValue(5), "echo x");
    // An empty stored reply makes the core compose the "abandoned" answer itself.
    core.requests.abandon("5", "");
    core.requests.accept("6", JsonValue(6), "echo x");
    // This text comes back unchanged, without a replayed mark.
    core.requests.abandon("6", "stored reply");
    run_exchanges(
        core,
        {
            {R"({"cmd":"echo x","id":5})",
             R"({"ok":false,"id":5,"cmd":"echo x","code":"abandoned","error":"request 5 was abandoned before it ran"})"},
            {R"({"cmd":"echo x","id":6})", "stored reply"},
        });
    // Still two: asking again for an abandoned id must not run the command.
    EXPECT_EQ(host.runs("echo"), 2);
}

TEST(AgentCoreTest, NestedRequestWithTheSameIdIsPending) {
    TestHost host;
    AgentCore core(host);
    // The host's reenter command hands this line back to the core while the outer request is still
    // running, so it must be set before the outer call.
    host.reentry_line = R"({"cmd":"reenter","id":9})";
    EXPECT_EQ(core.handle_line(host.reentry_line),
              R"({"ok":true,"id":9,"cmd":"reenter","result":"outer"})");
    // The inner call finds id 9 recorded but not done. Running it again would recurse, so it is
    // told to poll instead.
    EXPECT_EQ(
        host.reentry_reply,
        R"({"ok":false,"id":9,"cmd":"reenter","code":"pending","error":"request 9 is still executing; poll: outcome 9"})");
    EXPECT_EQ(host.runs("reenter"), 1);
}

TEST(AgentCoreTest, LastAndStateSnapshot) {
    TestHost host;
    AgentCore core(host);
    // The dump's own "last" member gives way to the core's.
    const std::string dump_rest =
        R"("host":"test host","revision":3,)"
        R"("doc":{"strokes":3,"layers":["ink","sketch"],"modified":false,"text":[]},)"
        R"("tool":{"tool":"pen","size":4},"view":{"zoom":1.005,"animating":false,"size":[800,600]}})";
    // Before any command has run, "last" is null, and it comes first in the snapshot.
    EXPECT_EQ(core.state_snapshot().dump(), R"({"last":null,)" + dump_rest);
    core.handle_line("echo hi");
    EXPECT_EQ(core.last.dump(), R"({"text":"hi"})");
    // None of these four may change the last result: keep asks for it to stay, and the others fail
    // by an exception, an unknown name and a missing argument.
    core.handle_line("keep");
    core.handle_line("throw");
    core.handle_line("bogus");
    core.handle_line("check png");
    EXPECT_EQ(core.last.dump(), R"({"text":"hi"})");
    EXPECT_EQ(core.state_snapshot().dump(), R"({"last":{"text":"hi"},)" + dump_rest);
    EXPECT_EQ(core.execute("").result.dump(), "{}");
}

TEST(AgentCoreTest, ModalDescriptionIsAddedLast) {
    TestHost host;
    FakeProbe probe;
    AgentCore core(host, &probe);
    // A probe with nothing to show adds no "modal" member.
    EXPECT_EQ(core.handle_line("echo a"), R"({"ok":true,"cmd":"echo a","result":{"text":"a"}})");
    // From here on replies end with the description, except that status puts it inside its result
    // and turns busy to true, and the two unknown commands go without it.
    probe.show(json_from_text(R"({"present":true,"title":"Open"})"));
    run_exchanges(
        core,
        {
            {"echo a",
             R"({"ok":true,"cmd":"echo a","result":{"text":"a"},"modal":{"present":true,"title":"Open"}})"},
            {R"({"cmd":"echo b","id":1})",
             R"({"ok":true,"id":1,"cmd":"echo b","result":{"text":"b"},"modal":{"present":true,"title":"Open"}})"},
            {"status",
             R"({"ok":true,"cmd":"status","result":{"host":"test host","busy":true,"modal":{"present":true,"title":"Open"}}})"},
            {"waiting",
             R"j({"ok":false,"cmd":"waiting","code":"unknown_command","error":"unknown command: waiting (try: help)"})j"},
            {"dialogs",
             R"j({"ok":false,"cmd":"dialogs","code":"unknown_command","error":"unknown command: dialogs (try: help)"})j"},
        });
    // The stored reply carries the description it was sent with.
    probe.hide();
    // The dialog is gone, but the replay repeats the stored reply, with its mark placed after the
    // old description.
    EXPECT_EQ(
        core.handle_line(R"({"cmd":"echo b","id":1})"),
        R"({"ok":true,"id":1,"cmd":"echo b","result":{"text":"b"},"modal":{"present":true,"title":"Open"},"replayed":true})");
    EXPECT_EQ(modal_note_for("Echo", &probe), "");
    // Even an empty object counts as a dialog being present, so the note depends on there being a
    // description, not on its content.
    probe.show(JsonValue::object());
    EXPECT_EQ(modal_note_for("Status", &probe), "modal");
    EXPECT_EQ(modal_note_for("helpme", &probe), "");
    EXPECT_EQ(modal_note_for("x", nullptr), "");
}

TEST(AgentCoreTest, OutcomeListsTheTwentyNewest) {
    TestHost host;
    AgentCore core(host);
    // Ids 0 to 24 make 25 records, five more than the list shows, so it must begin at id 5.
    for (int i = 0; i < 25; ++i) {
        core.handle_line(R"({"cmd":"echo )" + std::to_string(i) + R"(","id":)" + std::to_string(i) +
                         "}");
    }
    // Without arguments outcome lists recent requests, oldest first; with one it looks up that id
    // and ignores further words.
    const Response recent = core.outcome({});
    ASSERT_TRUE(recent.ok);
    const JsonValue* list = recent.result.find("recent");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 20u);
    EXPECT_EQ(list->items.front().dump(), R"({"id":5,"state":"done","cmd":"echo 5"})");
    EXPECT_EQ(list->items.back().dump(), R"({"id":24,"state":"done","cmd":"echo 24"})");

    // The stored reply is nested as a JSON object, not as an escaped string.
    EXPECT_EQ(format_reply("outcome 3", core.outcome({"3", "ignored"})),
              R"({"ok":true,"cmd":"outcome 3","result":{"id":3,"state":"done","cmd":"echo 3",)"
              R"("reply":{"ok":true,"id":3,"cmd":"echo 3","result":{"text":"3"}}}})");
    // The word x is not valid JSON, so it is taken as the string id "x", quotes included in the
    // message.
    const Response missing = core.outcome({"x"});
    EXPECT_EQ(missing.code, "not_found");
    EXPECT_EQ(missing.message, "outcome: no request with id \"x\"");

    // A bare word and a quoted word name the same string id; an accepted
    // record has no reply yet.
    core.requests.accept("\"a\"", JsonValue("a"), "echo");
    EXPECT_EQ(core.outcome({"a"}).result.dump(), R"({"id":"a","state":"accepted","cmd":"echo"})");
    EXPECT_EQ(core.outcome({"\"a\""}).result.dump(),
              R"({"id":"a","state":"accepted","cmd":"echo"})");
}

// The budget counts bytes, four for a pixel. When a new render pushes the total over it, the
// oldest records are dropped until the rest fits, but the newest is never dropped for its size.
TEST(AgentCoreTest, RendersStayWithinThePixelBudget) {
    TestHost host;
    AgentCore core(host);
    core.pixel_budget = 100;
    // Joins the kept names into one string, so a single comparison shows both missing and surplus
    // records.
    const auto kept = [&core] {
        std::string names;
        for (const auto& [name, record] : core.renders) names += name;
        return names;
    };
    core.handle_line("render a 2 2 1");  // 16 bytes
    core.handle_line("render b 2 2 2");  // 16
    core.handle_line("render c 3 3 3");  // 36: 68 in all
    EXPECT_EQ(kept(), "abc");
    // The total would be 68 + 64 = 132. Dropping a leaves 116, still too much; dropping b leaves
    // exactly 100, which fits.
    core.handle_line("render d 4 4 4");  // 64: a and b go
    EXPECT_EQ(kept(), "cd");
    core.handle_line("render c 1 1 5");  // replaces c, which becomes the newest
    EXPECT_EQ(core.renders["c"].pixels, std::vector<uint8_t>(4, 5));
    core.handle_line("render e 10 10 6");  // 400 alone: it stays, the rest go
    EXPECT_EQ(kept(), "e");
    // Rendering c twice used two numbers, so e is the sixth render though only the fifth name.
    EXPECT_EQ(core.renders["e"].sequence, 6u);
    core.handle_line("render e 0 0 0");  // no pixels: the record goes, the hash stays
    EXPECT_EQ(kept(), "");
    // Hashes outlive their pixels: a, b, c, d and e all still have one.
    EXPECT_EQ(core.render_hashes.size(), 5u);
    EXPECT_EQ(core.render_hashes["e"], "d41d8cd98f00b204e9800998ecf8427e");

    // With no budget at all the newest render still stays.
    core.pixel_budget = 0;
    // One pixel of four bytes, already over a budget of zero.
    const std::vector<uint8_t> row(4, 7);
    core.note_rendered("wide", "h", row.data(), 1, 1);
    EXPECT_EQ(core.renders["wide"].pixels.size(), 4u);
    EXPECT_EQ(core.renders.size(), 1u);
}

TEST(AgentCoreTest, ResolvesPaths) {
    TestHost host;
    AgentCore core(host);
    // Until it is set, the output folder is the working directory.
    EXPECT_EQ(core.out_dir, std::filesystem::current_path());
    core.out_dir = "/tmp/out";
    core.golden_dir = "/tmp/golden";
    EXPECT_EQ(core.resolve_out_path("a.png"), std::filesystem::path("/tmp/out/a.png"));
    EXPECT_EQ(core.resolve_golden_path("g/a.json"), std::filesystem::path("/tmp/golden/g/a.json"));
    // An absolute path replaces the folder instead of being joined to it.
    EXPECT_EQ(core.resolve_out_path("/x/a.png"), std::filesystem::path("/x/a.png"));
    // A drive letter has no special meaning in a POSIX path, so this one is relative.
    EXPECT_EQ(core.resolve_out_path("C:/x"), std::filesystem::path("/tmp/out/C:/x"));
    // The explicit length keeps the zero byte, at which a plain literal would end. Such names give
    // an empty path, since a C file call would stop at the zero and open a.png instead.
    EXPECT_TRUE(core.resolve_out_path(std::string("a.png\0.txt", 10)).empty());
    EXPECT_TRUE(core.resolve_golden_path(std::string("/etc/x\0", 7)).empty());
}

TEST(AgentCoreTest, ReadWholeFileReadsRegularFilesOnly) {
    // The address of the local variable goes into the name to make a clash with another run less
    // likely.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("drawmere-read-" + std::to_string(reinterpret_cast<uintptr_t>(&file)));
    {
        // The inner block closes the stream, so the bytes are on file before they are read back.
        std::ofstream out(file, std::ios::binary);
        out << std::string("golden\0bytes", 12);
    }
    std::string text = "before";
    EXPECT_TRUE(read_whole_file(file, &text));
    EXPECT_EQ(text, std::string("golden\0bytes", 12));
    std::filesystem::remove(file);
    // Resetting the text lets the final check show that failed reads leave the caller's string
    // alone.
    text = "before";
    EXPECT_FALSE(read_whole_file(file, &text));
    // This device never reaches an end, so reading it as a file would not finish.
    EXPECT_FALSE(read_whole_file("/dev/zero", &text));
    EXPECT_FALSE(read_whole_file(std::filesystem::temp_directory_path(), &text));
    EXPECT_EQ(text, "before");
}

// Flags are taken out together with their values wherever they stand, and the remaining words fill
// the other arguments in order. In the last case --t takes 9 and --rect takes 1 to 4, leaving 5
// for x, 2 for n and a for mode. An undeclared flag such as --x is treated as an ordinary word.
TEST(ArgumentValidationTest, Table) {
    CommandSpec spec("probe", "", CommandKind::read);
    ArgSpec x = ArgSpec::number("x", "", true);
    x.min = 0;
    x.has_min = true;
    x.max = 10;
    x.has_max = true;
    // The count argument is required but has a default, so leaving it out is no error. The rest
    // argument takes the remaining words, so "never", though required, is not reported missing
    // after it.
    spec.arg(ArgSpec::flag("--rect", "", 4))
        .arg(x)
        .arg(ArgSpec::flag("--t", "", 1))
        .arg(ArgSpec::integer("n", "", true))
        .arg(ArgSpec::enumeration("mode", {"a", "b"}, "", false, "a"))
        .arg(ArgSpec::integer("count", "", true, "3"))
        .arg(ArgSpec::rest("more", ""))
        .arg(ArgSpec::number("never", "", true));
    struct Case {
        std::vector<std::string> args;
        const char* message;  // null: valid
    };
    // Numbers must use up the whole word and be finite: 250ms, 1e999 and nan fail, as does 1e-400,
    // which is too small for a double. Hexadecimal is accepted, so 0x10 is 16 and breaks the
    // maximum of 10, while 0x1p3 is 8 and passes.
    const std::vector<Case> cases = {
        {{"--rect", "1", "2"}, "--rect needs 4 values"},
        {{"5", "2", "--t"}, "--t needs 1 value"},
        {{"abc"}, "x: expected a number, got 'abc'"},
        {{""}, "x: expected a number, got ''"},
        {{"250ms"}, "x: expected a number, got '250ms'"},
        {{"1e999"}, "x: expected a number, got '1e999'"},
        {{"1e-400"}, "x: expected a number, got '1e-400'"},
        {{"nan"}, "x: expected a number, got 'nan'"},
        {{"0x10", "1"}, "x: above the maximum of 10"},
        {{"-0.5", "1"}, "x: below the minimum of 0"},
        {{"5", "2.5"}, "n: expected a whole number, got '2.5'"},
        {{"5", "2", "c"}, "mode: expected one of a|b, got 'c'"},
        {{"5"}, "missing argument <n>"},
        {{}, "missing argument <x>"},
        {{"5", "--x", "2"}, "n: expected a number, got '--x'"},
        {{"5", "ctrl", "2"}, "n: expected a number, got 'ctrl'"},
        {{"5", "2"}, nullptr},
        {{"0x1p3", "-2", "b", "7", "extra", "words"}, nullptr},
        {{"--t", "9", "5", "2", "--rect", "1", "2", "3", "4", "a"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Command command;
        command.args = c.args;
        command.spec = &spec;
        const std::optional<std::string> message = validate_arguments(spec, command);
        if (!c.message) {
            EXPECT_EQ(message, std::nullopt);
        } else {
            // Comparing optionals makes a missing message a plain failure instead of reading an
            // empty value.
            EXPECT_EQ(message, std::optional<std::string>(c.message));
        }
    }
}

TEST(RequestLineTest, ParseRequestDeadlines) {
    struct Case {
        const char* line;
        int32_t deadline;
    };
    // Fractions are cut towards zero, so -3.7 gives -3, and values outside the 32-bit range are
    // clamped to its ends. A deadline that is absent or not a number gives 0, and in a plain text
    // line the option is just part of the command.
    const Case cases[] = {
        {R"({"cmd":"x","deadline_ms":250})", 250},
        {R"({"cmd":"x","deadline_ms":250.9})", 250},
        {R"({"cmd":"x","deadline_ms":-3.7})", -3},
        {R"({"cmd":"x","deadline_ms":1e10})", 2147483647},
        {R"({"cmd":"x","deadline_ms":1e999})", 2147483647},
        {R"({"cmd":"x","deadline_ms":-1e999})", -2147483647 - 1},
        {R"({"cmd":"x","deadline_ms":"250"})", 0},
        {R"({"cmd":"x"})", 0},
        {"x --deadline_ms 5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string cmd;
        // The id and deadline start with values no case expects, which shows that parse_request
        // resets both.
        JsonValue id(1);
        int32_t deadline = -1;
        ASSERT_TRUE(parse_request(c.line, &cmd, &id, &deadline));
        EXPECT_EQ(deadline, c.deadline);
        EXPECT_EQ(id.kind, JsonKind::Null);
    }
    // Text that is not a JSON object has no place for the mark and is returned as it is.
    EXPECT_EQ(mark_replayed("not json"), "not json");
    EXPECT_EQ(mark_replayed("[1]"), "[1]");
    EXPECT_EQ(make_canonical_request_line("echo \"x\"", JsonValue("auto-1")),
              R"({"cmd":"echo \"x\"","id":"auto-1"})");
    // An empty error code is sent as "error".
    EXPECT_EQ(format_reply("x", Response::error("", "m")),
              R"({"ok":false,"cmd":"x","code":"error","error":"m"})");
}

}  // namespace
}  // namespace agentdrive
