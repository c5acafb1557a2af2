// The core's own commands over handle_line with the test host: the catalogue
// that help shows, the script and control commands, expect, wait state and
// check dump.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "agent_test_host.h"
#include "automation/agent_core.h"
#include "foundation/test_support.h"
#include "tcp_test_client.h"

namespace agentdrive {
namespace {

using agentdrive_test::FakeProbe;
using agentdrive_test::TestHost;
using foundation_test::ScratchFolder;

using agentdrive_test::Exchange;
using agentdrive_test::run_exchanges;

// A host with no commands of its own, so help shows the core's alone.
class BareHost : public IAgentHost {
public:
    void register_commands(AgentCore&) override {}
    JsonValue dump() override { return JsonValue::object(); }
    std::string host_name() override { return "bare"; }
    bool has_capability(std::string_view) override { return false; }
    // The name above and this version are plain texts that help has to hand on as JSON strings;
    // the first test expects "bare" and "7" back.
    std::string protocol_version() override { return "7"; }
    JsonValue status() override { return JsonValue(); }
    void pump(int32_t) override {}
    bool terminate(uint32_t) override { return false; }
    bool write_png(const std::string&, const uint8_t*, int32_t, int32_t) override { return false; }
};

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, not an error, so the caller's next check
    // has to catch it. Binary mode keeps line ends as they are on disk, which the comparison with
    // a dump plus "\n" depends on.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    // Replaces an existing file but creates no folder, so a caller writing into a subfolder makes
    // it first. The stream's destructor flushes and closes, so the file is complete on disk when
    // the function returns.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

JsonValue reply_json(const std::string& reply) {
    JsonValue value;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot stand in
    // a function that returns one. After a parse failure the caller still gets a value, so the
    // tests check a member for null before they use it.
    EXPECT_TRUE(parse_json(reply, &value)) << reply;
    return value;
}

// The catalogue is protocol: the committed schemas were checked once against
// the command tables by hand (names, kinds, flags, arguments with types,
// defaults and help texts, results, examples, summaries and usage lines).
TEST(CoreCatalogueTest, HelpShowsTheCommittedSchemas) {
    BareHost host;
    AgentCore core(host);
    const Response help = core.execute("help");
    ASSERT_TRUE(help.ok);
    // keys is an ordered list, so this fixes the order of the three members as well as their
    // presence.
    EXPECT_EQ(help.result.keys, (std::vector<std::string>{"host", "protocol", "commands"}));
    EXPECT_EQ(help.result.find("host")->dump(), "\"bare\"");
    EXPECT_EQ(help.result.find("protocol")->dump(), "\"7\"");
    JsonValue golden;
    std::string error;
    // The folder macro has to expand to a string literal, since it is joined to the file name at
    // compile time. Stopping here on a bad file shows the parser's error instead of a long
    // mismatch further down.
    ASSERT_TRUE(
        parse_json(read_text(DRAWMERE_TEST_DATA_DIR "/core_commands.json"), &golden, &error))
        << error;
    // The count is checked ahead of the full text so that a command added or lost shows up as a
    // number first. It has to agree with the length of the name list below.
    ASSERT_EQ(help.result.find("commands")->size(), 23u);
    // Both sides pass through dump(), so the layout of the golden file plays no part while the
    // order of commands and members does.
    EXPECT_EQ(help.result.find("commands")->dump(), golden.dump());

    // Registration order is the table's; help sorts.
    std::vector<std::string> registered;
    for (const CommandRegistry::Entry& entry : core.registry.entries()) {
        registered.push_back(entry.spec.name);
    }
    // Adding, removing or moving a core command means changing this list, and a new or dropped one
    // also means changing the count and the golden file above.
    EXPECT_EQ(registered,
              (std::vector<std::string>{
                  "help",          "echo",        "expect",       "check png",   "check same",
                  "check differs", "check diff",  "check dump",   "require",     "quit",
                  "exit",          "fail",        "status",       "wait state",  "wait idle",
                  "file remove",   "dialog",      "dialog click", "dialog type", "dialog capture",
                  "dialog key",    "wait dialog", "outcome"}));
}

TEST(CoreCatalogueTest, HelpSortsCoreAndHostCommandsByByteOrder) {
    TestHost host;
    AgentCore core(host);
    const Response help = core.execute("help");
    ASSERT_TRUE(help.ok);
    std::vector<std::string> names;
    for (const JsonValue& schema : help.result.find("commands")->items) {
        names.push_back(schema.find("name")->text);
    }
    // With as many names as registry entries, sorting has neither dropped a command nor merged
    // two.
    EXPECT_EQ(names.size(), core.registry.entries().size());
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Gives the index in help's order. A name that is absent yields names.size(), one past the
    // last real index.
    const auto position = [&names](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    // A name that is the beginning of another sorts first: "check diff" ends where "check differs"
    // goes on, and "dialog" stands ahead of its subcommands.
    EXPECT_LT(position("check diff"), position("check differs"));
    EXPECT_LT(position("dialog"), position("dialog capture"));
    EXPECT_LT(position("dialog capture"), position("dialog click"));
    EXPECT_LT(position("dialog key"), position("dialog type"));
    EXPECT_LT(position("wait dialog"), position("wait idle"));
    // "wait sleep" is not among the core's names, so it comes from the test host. Its place
    // between two core commands shows that both sets go through one sort and are not listed one
    // after the other.
    EXPECT_LT(position("wait idle"), position("wait sleep"));
    EXPECT_LT(position("wait sleep"), position("wait state"));
    EXPECT_LT(position("hold"), position("keep"));

    // The expected schemas come from the registry itself, so this test checks which schema help
    // picks; the golden file in the test above fixes what a core schema says.
    const std::string echo_schema = core.registry.find({"echo"}, nullptr)->spec.to_json().dump();
    const std::string png_schema =
        core.registry.find({"check", "png"}, nullptr)->spec.to_json().dump();
    const std::string sleep_schema = core.registry.find({"sleep"}, nullptr)->spec.to_json().dump();
    // The command word matches in any case, so "HELP echo" works, but the name given to help is
    // compared exactly and "ECHO" is unknown. Words after a full command name are ignored, as in
    // "help echo extra". "check" alone is unknown because it is just the first word of several
    // commands.
    run_exchanges(
        core,
        {
            {"help check png", R"({"ok":true,"cmd":"help check png","result":)" + png_schema + "}"},
            {"help echo extra",
             R"({"ok":true,"cmd":"help echo extra","result":)" + echo_schema + "}"},
            {"HELP echo", R"({"ok":true,"cmd":"HELP echo","result":)" + echo_schema + "}"},
            {"help sleep", R"({"ok":true,"cmd":"help sleep","result":)" + sleep_schema + "}"},
            {"help check",
             R"({"ok":false,"cmd":"help check","code":"unknown_command","error":"unknown command: check"})"},
            {"help nosuch thing",
             R"({"ok":false,"cmd":"help nosuch thing","code":"unknown_command","error":"unknown command: nosuch thing"})"},
            {"help ECHO",
             R"({"ok":false,"cmd":"help ECHO","code":"unknown_command","error":"unknown command: ECHO"})"},
        });
    // help keeps nothing back: its last success became last.
    EXPECT_EQ(core.last.dump(), sleep_schema);
}

TEST(CoreCatalogueTest, ValidationRefusesBeforeAnyHandler) {
    TestHost host;
    // The host must be able to terminate here, or the check that terminated_code is still -1 would
    // prove nothing about "exit 2.5".
    host.can_terminate = true;
    AgentCore core(host);
    // The first eight lines break an argument rule and get a "usage" reply that names the command,
    // the argument and the usage line. Choice words are compared exactly, so "Enter" is refused
    // where "enter" passes. The two "state" replies come from handlers: their arguments are valid,
    // but no dialog is shown.
    run_exchanges(
        core,
        {
            {"dialog key Enter",
             R"j({"ok":false,"cmd":"dialog key Enter","code":"usage","error":"dialog key: key: expected one of enter|escape|tab, got 'Enter' (usage: dialog key <enter|escape|tab>)"})j"},
            {"wait dialog Gone",
             R"j({"ok":false,"cmd":"wait dialog Gone","code":"usage","error":"wait dialog: state: expected one of shown|gone, got 'Gone' (usage: wait dialog [shown|gone=shown] [--timeout v1] [--settle v1])"})j"},
            {"exit 2.5",
             R"j({"ok":false,"cmd":"exit 2.5","code":"usage","error":"exit: code: expected a whole number, got '2.5' (usage: exit [code=0])"})j"},
            {"expect",
             R"j({"ok":false,"cmd":"expect","code":"usage","error":"expect: missing argument <json-path> (usage: expect <json-path> <value> [tolerance=0.01])"})j"},
            {"expect revision 3 x",
             R"j({"ok":false,"cmd":"expect revision 3 x","code":"usage","error":"expect: tolerance: expected a number, got 'x' (usage: expect <json-path> <value> [tolerance=0.01])"})j"},
            {"check dump",
             R"j({"ok":false,"cmd":"check dump","code":"usage","error":"check dump: missing argument <golden> (usage: check dump <golden>)"})j"},
            {"require",
             R"j({"ok":false,"cmd":"require","code":"usage","error":"require: missing argument <capability> (usage: require <capability>)"})j"},
            {"wait idle --timeout",
             R"j({"ok":false,"cmd":"wait idle --timeout","code":"usage","error":"wait idle: --timeout needs 1 value (usage: wait idle [--timeout v1])"})j"},
            {"dialog key enter",
             R"({"ok":false,"cmd":"dialog key enter","code":"state","error":"dialog: no modal dialog is shown"})"},
            {"dialog click OK",
             R"({"ok":false,"cmd":"dialog click OK","code":"state","error":"dialog: no modal dialog is shown"})"},
            {"dialog", R"({"ok":true,"cmd":"dialog","result":{"present":false}})"},
        });
    EXPECT_EQ(host.runs("exit"), 0);
    // Two "dialog key" lines were sent and one run is counted, since "Enter" was stopped before
    // its handler and "enter" was not.
    EXPECT_EQ(host.runs("dialog key"), 1);
    // -1 means that terminate was not called.
    EXPECT_EQ(host.terminated_code, -1);
}

// The handlers' own usage texts, which validation mostly keeps them from
// reaching.
TEST(CoreCatalogueTest, HandlersKeepTheirOwnUsageTexts) {
    TestHost host;
    AgentCore core(host);
    // An empty Command handed straight to the handlers goes round validation. That is why the
    // texts differ from those in the test above, for example <golden.json> here against <golden>
    // there.
    Command command;
    EXPECT_EQ(core.cmd_require(command).message, "usage: require <capability>");
    EXPECT_EQ(core.cmd_check_dump(command).message, "usage: check dump <golden.json>");
    EXPECT_EQ(core.cmd_file_remove(command).message, "usage: file remove <file>");
    EXPECT_EQ(core.cmd_fail(command).message, "usage: fail <command...>");
    // A path with no value is still too little for expect, so the handler answers with its own
    // usage text, which also mentions the operator form.
    command.args = {"revision"};
    EXPECT_EQ(core.cmd_expect(command).message,
              "usage: expect <json-path> <value|op ...> [tolerance]");
    EXPECT_EQ(core.cmd_expect(command).code, "usage");
    // A modifier word passes validation but is no positional of wait state.
    run_exchanges(
        core,
        {
            {"wait state revision shift",
             R"({"ok":false,"cmd":"wait state revision shift","code":"usage","error":"usage: wait state <json-path> <value> [tolerance] [--timeout ms]"})"},
        });
}

TEST(ScriptCommandsTest, EchoRequireQuitStatus) {
    TestHost host;
    FakeProbe probe;
    // The core keeps using the probe after construction, as the later show and hide calls prove,
    // so the probe is declared first and outlives it.
    AgentCore core(host, &probe);
    // echo joins its words with single blanks, so the two blanks after the command vanish from the
    // text and the quotes go too, while "cmd" repeats the line as it was sent. Capability names
    // are compared exactly: "canvas" is there, "Canvas" is not.
    run_exchanges(
        core,
        {
            {"echo", R"({"ok":true,"cmd":"echo","result":{"text":""}})"},
            {R"(echo  a "b c")",
             R"({"ok":true,"cmd":"echo  a \"b c\"","result":{"text":"a b c"}})"},
            {"require canvas",
             R"({"ok":true,"cmd":"require canvas","result":{"capability":"canvas"}})"},
            {"require Canvas",
             R"({"ok":false,"cmd":"require Canvas","code":"unavailable","error":"require: host lacks capability Canvas"})"},
            {"status", R"({"ok":true,"cmd":"status","result":{"host":"test host","busy":false}})"},
        });
    EXPECT_FALSE(core.close_after_reply);
    // quit does no closing itself. It raises a flag and returns its reply, so the reply can still
    // be sent before the connection ends.
    EXPECT_EQ(core.handle_line("quit"), R"({"ok":true,"cmd":"quit","result":{"quit":true}})");
    EXPECT_TRUE(core.close_after_reply);

    // Host members are merged in place; a dialog makes "busy" true where it
    // stands and adds its description last.
    host.set_status(json_from_text(R"({"host":"other","pointer_active":true})"));
    // The host's own "host" replaces the default in first place. It gave no "busy", so the default
    // false follows the members it did give; in the next case its "busy" stands where the host put
    // it.
    EXPECT_EQ(core.execute("status").result.dump(),
              R"({"host":"other","pointer_active":true,"busy":false})");
    host.set_status(json_from_text(R"({"busy":false,"pointer_active":false})"));
    probe.show(json_from_text(R"({"present":true,"title":"Save?"})"));
    EXPECT_EQ(core.execute("status").result.dump(),
              R"({"host":"test host","busy":true,"pointer_active":false,)"
              R"("modal":{"present":true,"title":"Save?"}})");
    probe.hide();
    // A status that is no object adds nothing, and the default members remain. wait idle is
    // stricter and refuses such a status.
    host.set_status(JsonValue("not an object"));
    EXPECT_EQ(core.execute("status").result.dump(), R"({"host":"test host","busy":false})");
}

TEST(ScriptCommandsTest, Exit) {
    TestHost host;
    AgentCore core(host);
    // A refused exit must leave both flags down, or the session would end although the application
    // keeps running.
    EXPECT_EQ(
        core.handle_line("exit 3"),
        R"({"ok":false,"cmd":"exit 3","code":"unavailable","error":"exit: this host cannot terminate on request"})");
    EXPECT_FALSE(core.close_after_reply);
    EXPECT_FALSE(core.stopping);

    host.can_terminate = true;
    struct Case {
        const char* line;
        bool refused;  // with the usage text
        int64_t code;
    };
    // The number counts by value and not by spelling: 0x10 is 16 and 1e2 is 100. Both ends of the
    // signed 32-bit range are accepted and the next number beyond either end is refused. -1e300
    // does not fit a 64-bit integer either, so the range has to be tested before any conversion.
    const Case cases[] = {
        {"exit", false, 0},
        {"exit 3", false, 3},
        {"exit -7", false, -7},
        {"exit 0x10", false, 16},
        {"exit 1e2", false, 100},
        {"exit 2147483647", false, 2147483647},
        {"exit -2147483648", false, -2147483648LL},
        {"exit 2147483648", true, 0},
        {"exit -2147483649", true, 0},
        {"exit 1e10", true, 0},
        {"exit -1e300", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The core and host are shared by the rows, so what an accepted exit left behind is
        // cleared before the next one. stopping is not cleared, so the later rows also show that
        // exit is still answered once the core is stopping.
        core.close_after_reply = false;
        host.terminated_code = -1;
        const Response response = core.execute(c.line);
        if (c.refused) {
            EXPECT_EQ(response.code, "usage");
            // This is the handler's wording, not the longer one from validation. A number such as
            // 2147483648 is whole and passes validation; the handler then finds it out of range.
            EXPECT_EQ(response.message, "usage: exit [code]");
            EXPECT_FALSE(core.close_after_reply);
            EXPECT_EQ(host.terminated_code, -1);
            continue;
        }
        ASSERT_TRUE(response.ok) << response.message;
        EXPECT_EQ(response.result.dump(), R"({"exit":true,"code":)" + std::to_string(c.code) + "}");
        EXPECT_TRUE(core.close_after_reply);
        EXPECT_TRUE(core.stopping);
        // terminate takes an unsigned code, so a negative one wraps: -7 arrives as 4294967289.
        // Widening it to int64_t keeps it positive and apart from the -1 that means no call.
        EXPECT_EQ(host.terminated_code, static_cast<int64_t>(static_cast<uint32_t>(c.code)));
    }
}

TEST(ScriptCommandsTest, FailJudgesTheInnerCommand) {
    TestHost host;
    AgentCore core(host);
    // Gives last a known value, so the check after the next table can tell whether an inner
    // command changed it.
    core.handle_line("echo before");
    // An inner command that succeeds makes fail itself fail with "assert". The message shows the
    // inner line as rebuilt from its words, with quotes put back where the words need them.
    run_exchanges(
        core,
        {
            {"fail echo hi",
             R"({"ok":false,"cmd":"fail echo hi","code":"assert","error":"fail: 'echo hi' succeeded but was expected to fail"})"},
            {R"(fail echo "a b")",
             R"({"ok":false,"cmd":"fail echo \"a b\"","code":"assert","error":"fail: 'echo \"a b\"' succeeded but was expected to fail"})"},
            // The quotes come back, so the inner line is echo of "#x", not a
            // bare echo.
            {R"(fail echo "#x")",
             R"({"ok":false,"cmd":"fail echo \"#x\"","code":"assert","error":"fail: 'echo \"#x\"' succeeded but was expected to fail"})"},
        });
    // Three inner echoes succeeded, and each would have replaced last if run directly. A fail that
    // fails must leave last as it was.
    EXPECT_EQ(core.last.dump(), R"({"text":"before"})");
    // When the inner command fails, fail succeeds, and its result with the inner code and error
    // becomes last, which is how the next line can read last.code. An exception thrown by a
    // handler counts as a failure with the code "exception". In "fail fail echo x" the echo
    // succeeds, so the inner fail fails and the outer one succeeds.
    run_exchanges(
        core,
        {
            {"fail BOGUS x",
             R"j({"ok":true,"cmd":"fail BOGUS x","result":{"command":"BOGUS x","code":"unknown_command","error":"unknown command: BOGUS (try: help)"}})j"},
            {"expect last.code unknown_command",
             R"({"ok":true,"cmd":"expect last.code unknown_command","result":{"path":"last.code","value":"unknown_command"}})"},
            {"fail throw",
             R"({"ok":true,"cmd":"fail throw","result":{"command":"throw","code":"exception","error":"exception: boom"}})"},
            {"fail expect revision 4",
             R"j({"ok":true,"cmd":"fail expect revision 4","result":{"command":"expect revision 4","code":"assert","error":"expect revision: got 3, want 4 (tol 0.01)"}})j"},
            {"fail fail echo x",
             R"({"ok":true,"cmd":"fail fail echo x","result":{"command":"fail echo x","code":"assert","error":"fail: 'echo x' succeeded but was expected to fail"}})"},
        });
    // The inner echo inside fail fail left no trace: last is the outer
    // fail's result.
    EXPECT_EQ(core.last.find("command")->text, "fail echo x");

    // Eight levels run; a ninth is refused before anything runs.
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "fail ";
    const int bogus_runs = host.runs("fail");
    // Results alternate from the inside out: bogus fails, the innermost fail succeeds, the next
    // one fails, and so on, so the eighth and outermost fails. The check is therefore on the
    // message and not on ok.
    const Response deep = core.execute(eight + "bogus");
    EXPECT_NE(deep.message, "fail: nested too deeply");
    // Each level goes through the handler once, which adds eight to the count.
    EXPECT_EQ(host.runs("fail"), bogus_runs + 8);
    // The first line has nine levels and the second ten. The second mixes upper and lower case, so
    // the depth count has to recognise the word in any case, just as the command lookup does.
    for (const std::string& line : {"fail " + eight + "bogus", "FAIL Fail " + eight + "echo"}) {
        SCOPED_TRACE(line);
        const Response refused = core.execute(line);
        EXPECT_EQ(refused.code, "usage");
        EXPECT_EQ(refused.message, "fail: nested too deeply");
    }
    std::string huge;
    // So many levels would threaten the stack if each one called the next, so the depth has to be
    // counted from the words before the first nested call.
    for (int i = 0; i < 200000; ++i) huge += "fail ";
    const Response refused = core.execute(huge + "echo x");
    EXPECT_EQ(refused.message, "fail: nested too deeply");
    // The three refused lines add one run apiece: the outermost handler ran and refused, and no
    // inner level was entered.
    EXPECT_EQ(host.runs("fail"), bogus_runs + 8 + 3);
}

TEST(ScriptCommandsTest, FailRebuildsLinesThatTokenizeBack) {
    struct Case {
        std::vector<std::string> words;
        const char* line;
    };
    // A word is quoted if it is empty, contains white space, or begins with a quote or "#".
    // Elsewhere those two characters are ordinary, so a#x and a"b stay bare. Within quotes, a
    // quote and a backslash get a backslash in front, while a tab or carriage return is kept as
    // the raw character.
    const std::vector<Case> cases = {
        {{"echo", "a b"}, R"(echo "a b")"},
        {{"echo", ""}, R"(echo "")"},
        {{"echo", "#x"}, R"(echo "#x")"},
        {{"echo", "a#x"}, "echo a#x"},
        {{"echo", "\"q"}, R"(echo "\"q")"},
        {{"echo", "a\"b"}, R"(echo a"b)"},
        {{"echo", "a\\b"}, R"(echo a\b)"},
        {{"echo", "a \"b\\"}, R"(echo "a \"b\\")"},
        {{"echo", "tab\there"}, "echo \"tab\there\""},
        {{"echo", "cr\r"}, "echo \"cr\r\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Checked in both directions, because two matching mistakes in joining and splitting could
        // cancel out in a round trip.
        EXPECT_EQ(join_command_words(c.words), c.line);
        EXPECT_EQ(tokenize_command_line(c.line), c.words);
    }

    // Mostly characters that mean something to the tokenizer, with two plain letters between them.
    // The zero byte needs the constructors that take a length, as a plain C string would end at
    // it.
    const std::string alphabet = std::string("ab\"\\# \t\n\v\f\r", 12) + std::string(1, '\0');
    // The fixed seed yields the same words on every run, so a failing round can be repeated.
    std::mt19937 random(36);
    for (int round = 0; round < 3000; ++round) {
        // One to six words of up to five characters. A length of zero is allowed, so empty words,
        // which survive only through quoting, are covered too.
        std::vector<std::string> words(1 + random() % 6);
        for (std::string& word : words) {
            const size_t length = random() % 6;
            for (size_t i = 0; i < length; ++i) word += alphabet[random() % alphabet.size()];
        }
        const std::string line = join_command_words(words);
        // Stops at the first mismatch and prints the line that caused it, instead of flooding the
        // output with up to 3000 failures.
        ASSERT_EQ(tokenize_command_line(line), words) << line;
    }
}

TEST(ScriptCommandsTest, ExpectKeepsLastAndSuccessesReplaceIt) {
    TestHost host;
    AgentCore core(host);
    // The result of this command has a "file" member and becomes last, which the lines below read.
    core.handle_line("render shot.png 1 1 0");
    // The order matters. Neither a passing or failing expect nor an unknown command changes last,
    // so "file" is still found after them. Then echo succeeds and replaces last as a whole, not
    // member by member, so "file" is gone and "text" is there. A bare name such as "file" is
    // looked up in last, but the reply repeats the path as typed.
    run_exchanges(
        core,
        {
            {"expect last.file shot.png",
             R"({"ok":true,"cmd":"expect last.file shot.png","result":{"path":"last.file","value":"shot.png"}})"},
            {"expect file shot.png",
             R"({"ok":true,"cmd":"expect file shot.png","result":{"path":"file","value":"shot.png"}})"},
            {"expect last.file other",
             R"({"ok":false,"cmd":"expect last.file other","code":"assert","error":"expect last.file: got \"shot.png\", want \"other\""})"},
            {"bogus",
             R"j({"ok":false,"cmd":"bogus","code":"unknown_command","error":"unknown command: bogus (try: help)"})j"},
            {"expect file shot.png",
             R"({"ok":true,"cmd":"expect file shot.png","result":{"path":"file","value":"shot.png"}})"},
            {"echo x", R"({"ok":true,"cmd":"echo x","result":{"text":"x"}})"},
            {"expect file shot.png",
             R"({"ok":false,"cmd":"expect file shot.png","code":"assert","error":"expect: no value at file"})"},
            {"expect text x",
             R"({"ok":true,"cmd":"expect text x","result":{"path":"text","value":"x"}})"},
        });
}

// The operator words follow rules of their own. exists and missing need no value. len works on
// strings, arrays and objects and accepts 2.0 as 2; 2.5 is an ordinary mismatch, but a path to a
// number is a usage error. The ordering operators use no tolerance: 1.005 fails "le 1", although a
// plain comparison with 1 passes.
TEST(ExpectTest, EdgeCases) {
    TestHost host;
    AgentCore core(host);
    // Numbers match within 0.01 unless a tolerance is given: 1.005 passes for 1, but not with
    // 0.001. The same margin holds inside arrays and objects, where 600.001 passes for 600, and
    // the order of object members does not matter. Types must agree, so false is not 0. A bare
    // name is completed when one member fits, as strokes is; size fits both tool and view, so it
    // is just suggested.
    run_exchanges(
        core,
        {
            {"expect strokes 3",
             R"({"ok":true,"cmd":"expect strokes 3","result":{"path":"strokes","value":3}})"},
            {"expect revision 3",
             R"({"ok":true,"cmd":"expect revision 3","result":{"path":"revision","value":3}})"},
            {"expect zoom 1",
             R"({"ok":true,"cmd":"expect zoom 1","result":{"path":"zoom","value":1.005}})"},
            {"expect doc.strokes[0] 1",
             R"({"ok":false,"cmd":"expect doc.strokes[0] 1","code":"assert","error":"expect: no value at doc.strokes[0]"})"},
            {"expect strokes[0] 1",
             R"j({"ok":false,"cmd":"expect strokes[0] 1","code":"assert","error":"expect: no value at strokes[0] (did you mean doc.strokes[0]?)"})j"},
            {"expect size 4",
             R"j({"ok":false,"cmd":"expect size 4","code":"assert","error":"expect: no value at size (did you mean tool.size, view.size?)"})j"},
            {"expect size[0] 800",
             R"j({"ok":false,"cmd":"expect size[0] 800","code":"assert","error":"expect: no value at size[0] (did you mean tool.size[0], view.size[0]?)"})j"},
            {"expect x missing",
             R"({"ok":true,"cmd":"expect x missing","result":{"path":"x","exists":false}})"},
            {"expect x exists",
             R"j({"ok":false,"cmd":"expect x exists","code":"assert","error":"expect x: missing (wanted exists)"})j"},
            {"expect zoom exists",
             R"({"ok":true,"cmd":"expect zoom exists","result":{"path":"zoom","exists":true}})"},
            {"expect revision missing",
             R"j({"ok":false,"cmd":"expect revision missing","code":"assert","error":"expect revision: exists (wanted missing)"})j"},
            {"expect view.zoom 1",
             R"({"ok":true,"cmd":"expect view.zoom 1","result":{"path":"view.zoom","value":1.005}})"},
            {"expect view.zoom 1 0.001",
             R"j({"ok":false,"cmd":"expect view.zoom 1 0.001","code":"assert","error":"expect view.zoom: got 1.005, want 1 (tol 0.001)"})j"},
            {"expect tool.tool pen",
             R"({"ok":true,"cmd":"expect tool.tool pen","result":{"path":"tool.tool","value":"pen"}})"},
            {"expect tool.tool brush 5",
             R"({"ok":false,"cmd":"expect tool.tool brush 5","code":"assert","error":"expect tool.tool: got \"pen\", want \"brush\""})"},
            {"expect doc.modified 0",
             R"j({"ok":false,"cmd":"expect doc.modified 0","code":"assert","error":"expect doc.modified: got false, want 0 (tol 0.01)"})j"},
            {"expect doc.modified false",
             R"({"ok":true,"cmd":"expect doc.modified false","result":{"path":"doc.modified","value":false}})"},
            {R"(expect doc.layers ["ink","sketch"])",
             R"({"ok":true,"cmd":"expect doc.layers [\"ink\",\"sketch\"]","result":{"path":"doc.layers","value":["ink","sketch"]}})"},
            {R"(expect view {"zoom":1,"size":[800,600.001],"animating":false})",
             R"({"ok":true,"cmd":"expect view {\"zoom\":1,\"size\":[800,600.001],\"animating\":false}","result":{"path":"view","value":{"zoom":1.005,"animating":false,"size":[800,600]}}})"},
            {"expect doc.text len 0",
             R"({"ok":true,"cmd":"expect doc.text len 0","result":{"path":"doc.text","len":0}})"},
            {"expect doc.layers len 2.0",
             R"({"ok":true,"cmd":"expect doc.layers len 2.0","result":{"path":"doc.layers","len":2}})"},
            {"expect doc len 4",
             R"({"ok":true,"cmd":"expect doc len 4","result":{"path":"doc","len":4}})"},
            {"expect doc.layers len 2.5",
             R"({"ok":false,"cmd":"expect doc.layers len 2.5","code":"assert","error":"expect doc.layers len 2.5: got 2"})"},
            {"expect doc.strokes len 0",
             R"j({"ok":false,"cmd":"expect doc.strokes len 0","code":"usage","error":"usage: expect <path> len <n> (path must be an array or object)"})j"},
            {"expect doc.layers len",
             R"j({"ok":false,"cmd":"expect doc.layers len","code":"usage","error":"usage: expect <path> len <n> (path must be an array or object)"})j"},
            {"expect doc.strokes ge 3",
             R"({"ok":true,"cmd":"expect doc.strokes ge 3","result":{"path":"doc.strokes","value":3}})"},
            {"expect doc.strokes gt 3",
             R"({"ok":false,"cmd":"expect doc.strokes gt 3","code":"assert","error":"expect doc.strokes gt 3: got 3"})"},
            {"expect doc.strokes lt 3.5",
             R"({"ok":true,"cmd":"expect doc.strokes lt 3.5","result":{"path":"doc.strokes","value":3}})"},
            {"expect view.zoom le 1",
             R"({"ok":false,"cmd":"expect view.zoom le 1","code":"assert","error":"expect view.zoom le 1: got 1.005"})"},
            {"expect tool.tool gt 1",
             R"j({"ok":false,"cmd":"expect tool.tool gt 1","code":"usage","error":"usage: expect <path> gt <number> (path must be numeric)"})j"},
            {"expect doc.strokes lt",
             R"j({"ok":false,"cmd":"expect doc.strokes lt","code":"usage","error":"usage: expect <path> lt <number> (path must be numeric)"})j"},
            {"expect last null",
             R"({"ok":true,"cmd":"expect last null","result":{"path":"last","value":null}})"},
        });
    // The state is read anew for each expect, so this change shows at once. 1.02 is 0.02 away from
    // 1, which is twice the default tolerance.
    host.set_dump_member("view", json_from_text(R"({"zoom":1.02})"));
    run_exchanges(
        core,
        {
            {"expect view.zoom 1",
             R"j({"ok":false,"cmd":"expect view.zoom 1","code":"assert","error":"expect view.zoom: got 1.02, want 1 (tol 0.01)"})j"},
        });
    // expect kept last all along.
    EXPECT_EQ(core.last.kind, JsonKind::Null);
}

TEST(ExpectTest, PathCompletionPrefersLast) {
    TestHost host;
    AgentCore core(host);
    // Both names also occur in the dump: strokes in doc, size in tool and view. That makes last
    // compete with the dump's members.
    core.last = json_from_text(R"({"strokes":9,"size":[1,2]})");
    // Taken after last is set, since the snapshot carries last beside the members of the dump.
    const JsonValue snapshot = core.state_snapshot();
    struct Case {
        const char* path;
        const char* value;  // null: no value
        // The completed path when a value was found, otherwise the path as it was typed.
        const char* resolved;
        std::vector<std::string> suggestions;
    };
    // A path that resolves from the root, such as "tool", is not completed. Otherwise a match in
    // last wins over the others: strokes gives 9 from last and not 3 from doc. Suggestions go by
    // the first name alone, so size[5] lists three places although none has that index. A path
    // that starts with a dot or an index has no first name and gets none.
    const std::vector<Case> cases = {
        {"strokes", "9", "last.strokes", {"last.strokes", "doc.strokes"}},
        {"size[1]", "2", "last.size[1]", {"last.size[1]", "tool.size[1]", "view.size[1]"}},
        {"size[5]", nullptr, "size[5]", {"last.size[5]", "tool.size[5]", "view.size[5]"}},
        {"doc.strokes", "3", "doc.strokes", {}},
        {"layers[1]", "\"sketch\"", "doc.layers[1]", {"doc.layers[1]"}},
        {"tool", R"({"tool":"pen","size":4})", "tool", {}},
        {"nothing.at.all", nullptr, "nothing.at.all", {}},
        {".zoom", nullptr, ".zoom", {}},
        {"[0]", nullptr, "[0]", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Filled with junk beforehand to show that the call overwrites both outputs, emptying the
        // suggestions where there are none.
        std::string resolved = "stale";
        std::vector<std::string> suggestions = {"stale"};
        const JsonValue* value = core.resolve_state_path(snapshot, c.path, &resolved, &suggestions);
        if (c.value) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->dump(), c.value);
        } else {
            EXPECT_EQ(value, nullptr);
        }
        EXPECT_EQ(resolved, c.resolved);
        EXPECT_EQ(suggestions, c.suggestions);
    }
    // A root that is no object gives null, and both output pointers may be null if the caller does
    // not want them.
    EXPECT_EQ(core.resolve_state_path(JsonValue(5), "x", nullptr, nullptr), nullptr);
    EXPECT_EQ(no_value_message("wait state", "a.b", {}), "wait state: no value at a.b");
    EXPECT_EQ(no_value_message("expect", "s", {"x.s", "y.s"}),
              "expect: no value at s (did you mean x.s, y.s?)");
}

TEST(WaitStateTest, AnswersAtOnceOrTimesOut) {
    TestHost host;
    AgentCore core(host);
    // The reply is parsed because waited_ms differs from run to run and rules out a comparison of
    // the whole text.
    const JsonValue at_once =
        reply_json(core.handle_line("wait state view.animating false --timeout 100"));
    EXPECT_EQ(at_once.find("ok")->dump(), "true");
    const JsonValue* result = at_once.find("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->keys, (std::vector<std::string>{"path", "value", "waited_ms"}));
    EXPECT_EQ(result->find("path")->text, "view.animating");
    EXPECT_EQ(result->find("value")->dump(), "false");
    EXPECT_TRUE(result->find("waited_ms")->is_integer);
    // The value is tested before the first pump, so a condition that already holds costs no
    // waiting.
    EXPECT_TRUE(host.pump_log().empty());
    // wait state does not keep last.
    EXPECT_EQ(core.last.dump(), result->dump());

    // The wording depends on what the last look found: nothing at the path, nothing there but a
    // similar path elsewhere, or a value that does not match. Options may stand before the path as
    // well as after the value.
    run_exchanges(
        core,
        {
            {"wait state doc.nothing 1 --timeout 30",
             R"({"ok":false,"cmd":"wait state doc.nothing 1 --timeout 30","code":"timeout","error":"wait state doc.nothing: still missing after 30 ms"})"},
            {"wait state strokes[0] 1 --timeout 20",
             R"({"ok":false,"cmd":"wait state strokes[0] 1 --timeout 20","code":"timeout","error":"wait state: no value at strokes[0] (did you mean doc.strokes[0]?) after 20 ms"})"},
            // No operators: "gt" is the expected value, "3" the tolerance.
            {"wait state doc.strokes gt 3 --timeout 20",
             R"({"ok":false,"cmd":"wait state doc.strokes gt 3 --timeout 20","code":"timeout","error":"wait state doc.strokes: still 3 after 20 ms"})"},
            {"wait state --timeout 20 view.zoom 1 0.001",
             R"({"ok":false,"cmd":"wait state --timeout 20 view.zoom 1 0.001","code":"timeout","error":"wait state view.zoom: still 1.005 after 20 ms"})"},
        });
    // Every pass pumps with the time waited so far.
    const std::vector<int32_t> pumps = host.pump_log();
    // The four waits that timed out left at least one entry apiece on average; the exact number
    // hangs on timing. The waited time starts again with each wait, so the log as a whole need not
    // rise and is just tested for negative values.
    ASSERT_GE(pumps.size(), 4u);
    EXPECT_TRUE(std::all_of(pumps.begin(), pumps.end(), [](int32_t ms) { return ms >= 0; }));
}

TEST(WaitStateTest, SeesAValueTheHostChangesWhileItPumps) {
    TestHost host;
    AgentCore core(host);
    // The change is made from inside the third pump, so the wait has to read the state again on
    // each pass to notice it.
    host.after_pumps(3, [&host] { host.set_dump_member("revision", JsonValue(4)); });
    const JsonValue reply = reply_json(core.handle_line("wait state revision 4"));
    ASSERT_EQ(reply.find("ok")->dump(), "true") << reply.dump();
    const JsonValue* result = reply.find("result");
    EXPECT_EQ(result->find("value")->dump(), "4");
    EXPECT_TRUE(result->find("waited_ms")->is_integer);
    // Three sleeps of 5 ms came before the pass that saw it.
    EXPECT_GE(result->find("waited_ms")->integer, 15);
    const std::vector<int32_t> pumps = host.pump_log();
    // A pass looks first and pumps afterwards. The fourth pass finds the new value and returns, so
    // there is no fourth pump.
    ASSERT_EQ(pumps.size(), 3u);
    EXPECT_TRUE(std::is_sorted(pumps.begin(), pumps.end()));
    EXPECT_LE(pumps.back(), result->find("waited_ms")->integer);
}

// An exit accepted inside a wait's pump ends the wait on its next pass
// instead of holding the closing application up to the time-out.
TEST(WaitStateTest, ExitInsideAWaitEndsIt) {
    // Neither wait can end by itself: the revision stays at 3 and the host stays busy. A wait that
    // overlooked the exit would hold the test for the full 60 seconds.
    for (const char* line :
         {"wait state revision 99 --timeout 60000", "wait idle --timeout 60000"}) {
        SCOPED_TRACE(line);
        // A new host and core for each line, because the core stays in its stopping state after an
        // accepted exit.
        TestHost host;
        host.can_terminate = true;
        host.set_status(json_from_text(R"({"busy":true})"));
        AgentCore core(host);
        std::string nested;
        // The hook calls back into the core while execute is still inside the wait, so handle_line
        // has to work when it is entered a second time.
        host.after_pumps(2, [&] { nested = core.handle_line("exit 4"); });
        const Response response = core.execute(line);
        EXPECT_EQ(nested, R"({"ok":true,"cmd":"exit 4","result":{"exit":true,"code":4}})");
        EXPECT_EQ(response.code, "state");
        const std::string name =
            std::string(line).substr(0, 10) == "wait state" ? "wait state" : "wait idle";
        EXPECT_EQ(response.message, name + ": stopped, the application is exiting");
        // The exit is accepted in the second pump. The third pass sees that the core is stopping
        // and returns before it pumps.
        EXPECT_EQ(host.pump_log().size(), 2u);
        EXPECT_EQ(host.terminated_code, 4);
        // Once stopping, a new wait gives up before it pumps.
        EXPECT_EQ(core.execute(line).code, "state");
        EXPECT_EQ(host.pump_log().size(), 2u);
    }
}

TEST(WaitIdleTest, WaitsForBusyAndDialogs) {
    TestHost host;
    FakeProbe probe;
    AgentCore core(host, &probe);
    // The host is idle from the start, so the wait succeeds and reports nothing but the time.
    const JsonValue at_once = reply_json(core.handle_line("wait idle --timeout 200"));
    ASSERT_NE(at_once.find("result"), nullptr) << at_once.dump();
    EXPECT_EQ(at_once.find("result")->keys, std::vector<std::string>{"waited_ms"});
    EXPECT_TRUE(at_once.find("result")->find("waited_ms")->is_integer);

    host.set_status(json_from_text(R"({"busy":true})"));
    // The host turns idle within the second pump, so two sleeps of 5 ms come before the pass that
    // sees it. That gives the lower bound of 10 ms below.
    host.after_pumps(2, [&host] { host.set_status(json_from_text(R"({"busy":false})")); });
    const Response waited = core.execute("wait idle");
    ASSERT_TRUE(waited.ok) << waited.message;
    EXPECT_GE(waited.result.find("waited_ms")->integer, 10);
    EXPECT_EQ(host.pump_log().size(), 2u);

    // The host's own status says it is not busy by now; the dialog alone keeps the wait going
    // until it times out.
    probe.show(json_from_text(R"({"present":true})"));
    run_exchanges(
        core,
        {
            {"wait idle --timeout 30",
             R"({"ok":false,"cmd":"wait idle --timeout 30","code":"timeout","error":"wait idle: host still busy after 30 ms"})"},
        });
    probe.hide();
    // A "busy" that is absent or no boolean, or a status that is no object, is an error at once.
    // Waiting could not settle it, and taking it for idle would let a script run on too early.
    for (const char* status : {R"({"idle":true})", R"({"busy":"no"})", "[false]", "null"}) {
        SCOPED_TRACE(status);
        host.set_status(json_from_text(status));
        EXPECT_EQ(
            core.handle_line("wait idle"),
            R"({"ok":false,"cmd":"wait idle","code":"state","error":"wait idle: host status has no boolean 'busy' field"})");
    }
}

TEST(CheckDumpTest, ComparesTheHostDumpWithAGoldenFile) {
    ScratchFolder folder;
    TestHost host;
    AgentCore core(host);
    // Relative golden names are looked up in this folder, while an absolute path is used as given.
    core.golden_dir = folder.path();
    core.handle_line("echo kept");
    // The golden files are made from the host's real dump with one spot edited, so a mismatch can
    // come from that edit alone.
    const std::string dump = host.dump().dump();
    // Replaces the first occurrence of a text in the dump. The text has to be there: otherwise
    // find returns npos and replace throws std::out_of_range.
    const auto with = [&dump](const std::string& from, const std::string& to) {
        std::string text = dump;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Used twice: to hold a golden file below the folder, and as a directory that cannot be read
    // as a file.
    std::filesystem::create_directories(folder.path() / "sub");
    // The tolerance here is far tighter than that of expect. A difference of 0.0000000001 still
    // matches, while the 0.001 between 1.005 and 1.006 in the next file does not.
    write_text(folder.path() / "same.json", with("\"revision\":3", "\"revision\":3.0000000001"));
    write_text(folder.path() / "sub" / "zoom.json", with("1.005", "1.006"));
    write_text(folder.path() / "more.json", with("{\"host\"", "{\"extra\":1,\"host\""));
    write_text(folder.path() / "array.json", "[1]");
    // The text breaks off after five characters, which is the offset that the parser's error
    // reports.
    write_text(folder.path() / "bad.json", "{\"a\":");
    const std::string root = folder.path().string();
    // A mismatch names the file without its folder and just the top-level member, so a change in
    // view.zoom is reported as "view". An added member is reported as "(structure)". The zero byte
    // has to be sent through a JSON request, where it can be written as an escape, and a file name
    // containing one is refused.
    run_exchanges(
        core,
        {
            {"check dump same.json",
             R"({"ok":true,"cmd":"check dump same.json","result":{"file":")" + root +
                 R"(/same.json","matches":true}})"},
            {"check dump sub/zoom.json",
             R"({"ok":false,"cmd":"check dump sub/zoom.json","code":"assert","error":"check dump: differs from zoom.json at view"})"},
            {"check dump " + root + "/more.json",
             R"({"ok":false,"cmd":"check dump )" + root +
                 R"j(/more.json","code":"assert","error":"check dump: differs from more.json at (structure)"})j"},
            {"check dump array.json",
             R"({"ok":false,"cmd":"check dump array.json","code":"assert","error":"check dump: differs from array.json at host"})"},
            {"check dump missing.json",
             R"({"ok":false,"cmd":"check dump missing.json","code":"io","error":"check dump: cannot read )" +
                 root + R"j(/missing.json (run with --update-golden to create it)"})j"},
            {"check dump sub",
             R"({"ok":false,"cmd":"check dump sub","code":"io","error":"check dump: cannot read )" +
                 root + R"j(/sub (run with --update-golden to create it)"})j"},
            {"check dump bad.json",
             R"({"ok":false,"cmd":"check dump bad.json","code":"io","error":"check dump: golden is not valid JSON: unexpected end at offset 5"})"},
            {R"({"cmd":"check dump \"same\u0000.json\""})",
             R"({"ok":false,"cmd":"check dump \"same\u0000.json\"","code":"usage","error":"usage: check dump <golden.json>"})"},
        });
    // check dump keeps last.
    EXPECT_EQ(core.last.dump(), R"({"text":"kept"})");

    // The rewrite path, for a host that turns it on: folders made, the dump's
    // compact text and a line feed, which then matches.
    core.update_golden = true;
    EXPECT_EQ(core.handle_line("check dump new/dir/g.json"),
              R"({"ok":true,"cmd":"check dump new/dir/g.json","result":{"file":")" + root +
                  R"(/new/dir/g.json","updated":true}})");
    EXPECT_EQ(read_text(folder.path() / "new/dir/g.json"), dump + "\n");
    // A plain file now holds the name that the command needs for a folder, so the folder cannot be
    // made and the write has to fail.
    write_text(folder.path() / "file", "x");
    EXPECT_EQ(
        core.handle_line("check dump file/g.json"),
        R"({"ok":false,"cmd":"check dump file/g.json","code":"io","error":"check dump: cannot write )" +
            root + R"(/file/g.json"})");
    // Switched off again so that the next line compares with the new file and does not write it
    // once more. It also shows that the line feed at the end does no harm to the comparison.
    core.update_golden = false;
    EXPECT_TRUE(core.execute("check dump new/dir/g.json").ok);
}

TEST(FileRemoveTest, FilesLinksAndFolders) {
    ScratchFolder folder;
    TestHost host;
    AgentCore core(host);
    // Relative names for file remove are resolved against this folder.
    core.out_dir = folder.path();
    const std::filesystem::path root = folder.path();
    write_text(root / "a.txt", "a");
    write_text(root / "target.txt", "t");
    std::filesystem::create_directory(root / "dir");
    std::filesystem::create_directory_symlink(root / "dir", root / "dir-link");
    std::filesystem::create_symlink(root / "target.txt", root / "file-link");
    // "gone" is not created anywhere, so this link points at nothing.
    std::filesystem::create_symlink(root / "gone", root / "dangling");
    const std::string r = root.string();
    // Removing a file that is not there succeeds with "removed" false, so a script can clean up
    // without checking first. A link to a directory is refused like the directory itself, while a
    // link to a file is removed and its target stays. A link to nothing counts as a missing file
    // and is left in place.
    run_exchanges(
        core,
        {
            {"file remove a.txt",
             R"({"ok":true,"cmd":"file remove a.txt","result":{"removed":true,"path":")" + r +
                 R"(/a.txt"}})"},
            {"file remove a.txt",
             R"({"ok":true,"cmd":"file remove a.txt","result":{"removed":false,"path":")" + r +
                 R"(/a.txt"}})"},
            {"file remove dir",
             R"({"ok":false,"cmd":"file remove dir","code":"usage","error":"file remove: refusing to remove a directory: )" +
                 r + R"(/dir"})"},
            {"file remove dir-link",
             R"({"ok":false,"cmd":"file remove dir-link","code":"usage","error":"file remove: refusing to remove a directory: )" +
                 r + R"(/dir-link"})"},
            {"file remove " + r + "/file-link",
             R"({"ok":true,"cmd":"file remove )" + r +
                 R"(/file-link","result":{"removed":true,"path":")" + r + R"(/file-link"}})"},
            {"file remove dangling",
             R"({"ok":true,"cmd":"file remove dangling","result":{"removed":false,"path":")" + r +
                 R"(/dangling"}})"},
            {R"({"cmd":"file remove \"a\u0000.txt\""})",
             R"({"ok":false,"cmd":"file remove \"a\u0000.txt\"","code":"usage","error":"usage: file remove <file>"})"},
        });
    EXPECT_FALSE(std::filesystem::exists(root / "a.txt"));
    EXPECT_TRUE(std::filesystem::is_directory(root / "dir"));
    // is_symlink looks at the link itself, whereas exists and is_directory follow it. The link
    // checks therefore tell whether the link is there, whatever it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(root / "dir-link"));
    EXPECT_FALSE(std::filesystem::is_symlink(root / "file-link"));
    EXPECT_EQ(read_text(root / "target.txt"), "t");
    EXPECT_TRUE(std::filesystem::is_symlink(root / "dangling"));
}

TEST(ScriptCommandsTest, ScriptOverTcpThenQuitAndReconnect) {
    agentdrive_test::AgentRig rig;
    // The earlier "expect revision 3" has to be answered before the second pump; the wait then
    // stays until this change arrives.
    rig.host.after_pumps(2, [&rig] { rig.host.set_dump_member("revision", JsonValue(5)); });
    {
        // The inner scope destroys this client before the second one connects.
        agentdrive_test::Client client(rig.port());
        ASSERT_TRUE(client.connected());
        // Sent in one piece, so the line after quit may already have reached the server when quit
        // runs. It must be dropped all the same.
        client.send(
            "echo start\n"
            "expect revision 3\n"
            "fail bogus\n"
            "expect last.code unknown_command\n"
            "wait state revision 5 --timeout 5000\n"
            "expect last.value 5\n"
            "quit\n"
            "echo never\n");
        // Lines without an id of their own get a running number, in the order in which they are
        // handled.
        const std::vector<std::string> replies = {
            R"({"ok":true,"id":"auto-1","cmd":"echo start","result":{"text":"start"}})",
            R"({"ok":true,"id":"auto-2","cmd":"expect revision 3","result":{"path":"revision","value":3}})",
            R"j({"ok":true,"id":"auto-3","cmd":"fail bogus","result":{"command":"bogus","code":"unknown_command","error":"unknown command: bogus (try: help)"}})j",
            R"({"ok":true,"id":"auto-4","cmd":"expect last.code unknown_command","result":{"path":"last.code","value":"unknown_command"}})",
        };
        for (const std::string& reply : replies) EXPECT_EQ(client.read_line(), reply);
        const std::optional<std::string> waited = client.read_line();
        ASSERT_TRUE(waited);
        // The waited time varies, so just the part before it is compared; find returning 0 means
        // that the reply starts with this text.
        EXPECT_EQ(
            waited->find(
                R"({"ok":true,"id":"auto-5","cmd":"wait state revision 5 --timeout 5000","result":{"path":"revision","value":5,"waited_ms":)"),
            0u)
            << *waited;
        // The successful wait became last, so its value can be read from there.
        EXPECT_EQ(
            client.read_line(),
            R"({"ok":true,"id":"auto-6","cmd":"expect last.value 5","result":{"path":"last.value","value":5}})");
        EXPECT_EQ(client.read_line(),
                  R"({"ok":true,"id":"auto-7","cmd":"quit","result":{"quit":true}})");
        bool eof = false;
        // Nothing follows the reply to quit, and the end of the stream shows that the server
        // closed the connection.
        EXPECT_EQ(client.read_to_end(&eof), "");
        EXPECT_TRUE(eof);
    }
    // The server drops the old connection in its own time, so this polls until it has before
    // connecting again.
    ASSERT_TRUE(agentdrive_test::wait_until([&] { return !rig.server.line_server.connected(); }));
    agentdrive_test::Client again(rig.port());
    again.send("status\n");
    // The numbering goes on across connections. auto-8 follows directly on the auto-7 of quit, so
    // the dropped echo used up no number.
    EXPECT_EQ(
        again.read_line(),
        R"({"ok":true,"id":"auto-8","cmd":"status","result":{"host":"test host","busy":false}})");
    // The one run is "echo start"; the dropped line was not kept for the next connection either.
    EXPECT_EQ(rig.host.runs("echo"), 1);

    // An accepted exit closes the connection after its reply.
    rig.host.can_terminate = true;
    // As with quit, the second line is sent along to show that nothing behind an accepted exit is
    // run.
    again.send("exit 2\necho never\n");
    bool eof = false;
    // read_to_end returns the raw bytes, so the line feed that read_line leaves off is part of the
    // expected text.
    EXPECT_EQ(again.read_to_end(&eof),
              R"({"ok":true,"id":"auto-9","cmd":"exit 2","result":{"exit":true,"code":2}})"
              "\n");
    EXPECT_TRUE(eof);
    EXPECT_EQ(rig.host.terminated_code, 2);
}

}  // namespace
}  // namespace agentdrive
