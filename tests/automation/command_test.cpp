/*
 * Follows a command line from raw text to answer: splitting into words, reading words as numbers,
 * options and flags, describing commands by spec, and finding a handler by its leading words. Most
 * tests are tables that compare exact results. Usage lines and schemas are compared as whole
 * strings, so a change in member order or number format fails here too.
 */
#include "automation/command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "automation/command_registry.h"
#include "automation/command_spec.h"

namespace agentdrive {
namespace {

using Words = std::vector<std::string>;

TEST(TokenizerTest, Table) {
    struct Case {
        std::string line;
        Words words;
    };
    // A "#" starts a comment only at the start of an unquoted word. Inside quotes a backslash
    // yields the next character as it is, so "\n" gives n; outside them quotes and backslashes are
    // plain text. A closing quote ends the word even without a blank, and an unclosed one runs to
    // the end of the line, trailing blanks included.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\r\n", {}},
        {"# a comment", {}},
        {"  #x y", {}},
        {"echo a#b", {"echo", "a#b"}},
        {"echo \"a b\" #c", {"echo", "a b"}},
        {"echo x #c d", {"echo", "x"}},
        {"say \"unclosed word  ", {"say", "unclosed word  "}},
        {"say \"ends in backslash\\", {"say", "ends in backslash\\"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"\"ab\"\"cd\"", {"ab", "cd"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"a\\\"b\" \"c\\\\d\" \"\\n\"", {"a\"b", "c\\d", "n"}},
        {"\"#not a comment\"", {"#not a comment"}},
        {"plain\\\"word it\"s", {"plain\\\"word", "it\"s"}},
        {"a\vb\fc", {"a", "b", "c"}},
        {std::string("nul\0byte x", 10), {std::string("nul\0byte", 8), "x"}},
        {"\xC3\xA9t\xC3\xA9 \xA0", {"\xC3\xA9t\xC3\xA9", "\xA0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(tokenize_command_line(c.line), c.words);
    }
}

// Words that would be lost or split by joining them with blanks alone: quotes, backslashes, a
// leading "#", every blank byte, empty words and NUL bytes.
TEST(TokenizerTest, QuotedWordsTokenizeBack) {
    struct Case {
        Words words;
        std::string line;
    };
    // Only words that need quotes get them: "x#y" stays bare while "#tag" is quoted, and an empty
    // word becomes a pair of quotes so that it is not lost. NUL and bytes above 0x7F are not
    // blanks and stay bare.
    const std::vector<Case> cases = {
        {{}, ""},
        {{"echo", "hi"}, "echo hi"},
        {{"echo", "a b"}, "echo \"a b\""},
        {{"echo", ""}, "echo \"\""},
        {{"a\"b", "it\"s"}, "\"a\\\"b\" \"it\\\"s\""},
        {{"c\\d", "ends\\"}, "\"c\\\\d\" \"ends\\\\\""},
        {{"#tag", "x#y"}, "\"#tag\" x#y"},
        {{"tab\there", "v\vf\fr\rn\n"}, "\"tab\there\" \"v\vf\fr\rn\n\""},
        {{std::string("nul\0byte", 8)}, std::string("nul\0byte", 8)},
        {{"\xC3\xA9t\xC3\xA9", "\xA0"}, "\xC3\xA9t\xC3\xA9 \xA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(quote_command_words(c.words), c.line);
        // The line above fixes the written form; this one proves that the tokenizer gives back the
        // same words.
        EXPECT_EQ(tokenize_command_line(quote_command_words(c.words)), c.words);
    }
}

// Without a spec no flag is declared, so the command cannot know how many values a flag takes. A
// spec passed in must outlive the command.
Command make_command(Words args, const CommandSpec* spec = nullptr) {
    Command command;
    command.args = std::move(args);
    command.spec = spec;
    return command;
}

TEST(CommandTest, WordAccessors) {
    const Command c = make_command({"10", "-2.5e1", "0x10", "inf", "250ms", "", "--steps"});
    EXPECT_EQ(c.arg(0), "10");
    // An index past the last word gives an empty string, the same as the empty word at index 5.
    EXPECT_EQ(c.arg(7), "");
    EXPECT_EQ(c.number(0), 10.0);
    EXPECT_EQ(c.number(1), -25.0);
    EXPECT_EQ(c.number(2), 16.0);
    EXPECT_TRUE(std::isinf(*c.number(3)));
    // number() needs the whole word to be a number, unlike timeout_ms(), which reads 250 from
    // "250ms".
    EXPECT_EQ(c.number(4), std::nullopt);
    EXPECT_EQ(c.number(5), std::nullopt);
    EXPECT_EQ(c.number(9), std::nullopt);
    EXPECT_TRUE(c.has("250ms"));
    EXPECT_FALSE(c.has("250MS"));
    // option() returns the word after the first match, whatever either looks like; a match on the
    // last word has no value.
    EXPECT_EQ(c.option("10"), "-2.5e1");
    EXPECT_EQ(c.option("--steps"), std::nullopt);
    EXPECT_EQ(c.option("absent"), std::nullopt);
    // 1e999 is a number here; validation refuses it as not finite.
    EXPECT_TRUE(std::isinf(*make_command({"1e999"}).number(0)));
}

TEST(CommandTest, Modifiers) {
    // Modifiers match whole words in any case, so "ctrlx" does not set ctrl.
    const Modifiers m = make_command({"SHIFT", "Alt", "ctrlx"}).modifiers();
    EXPECT_TRUE(m.shift);
    EXPECT_FALSE(m.ctrl);
    EXPECT_TRUE(m.alt);
    EXPECT_TRUE(is_modifier_word("CtRl"));
    EXPECT_FALSE(is_modifier_word("shifty"));
}

TEST(CommandTest, Positionals) {
    // Modifier words and "--" words are dropped. As "--foo" is undeclared here, its 3 stays as a
    // positional.
    EXPECT_EQ(make_command({"10", "--foo", "3", "ctrl", "20"}).positionals(),
              (Words{"10", "3", "20"}));
    CommandSpec spec("drag", "", CommandKind::mutate);
    spec.arg(ArgSpec::flag("--foo", "", 1)).arg(ArgSpec::flag("--rect", "", 4));
    // Now "--foo" is declared with one value, so the 3 goes with it.
    EXPECT_EQ(make_command({"10", "--foo", "3", "ctrl", "20"}, &spec).positionals(),
              (Words{"10", "20"}));
    // A single dash does not make a flag, so "-", "-5" and "-x" stay. "--rect" takes its four
    // numbers along, and a bare "--" is dropped without ending the flags.
    EXPECT_EQ(make_command({"-", "-5", "--rect", "1", "2", "3", "4", "x", "--", "-x"}, &spec)
                  .positionals(),
              (Words{"-", "-5", "x", "-x"}));
    // A declared flag at the end drops what values there are.
    EXPECT_EQ(make_command({"a", "--rect", "1"}, &spec).positionals(), (Words{"a"}));
}

TEST(CommandTest, TimeoutMs) {
    struct Case {
        Words args;
        int32_t timeout;
    };
    // A missing, zero, negative or unreadable value means the default of 5000. Only the first
    // "--timeout" counts, so -5 followed by 100 still gives 5000. Large values stop at the int32_t
    // limit, and "0x10" reads as 0 and so gives the default.
    const std::vector<Case> cases = {
        {{}, 5000},
        {{"--timeout", "0"}, 5000},
        {{"x", "--timeout"}, 5000},
        {{"--timeout", "-5", "--timeout", "100"}, 5000},
        {{"--timeout", "250ms"}, 250},
        {{"--timeout", " +7"}, 7},
        {{"--timeout", "0x10"}, 5000},
        {{"--timeout", "abc"}, 5000},
        {{"--timeout", "2147483647"}, 2147483647},
        {{"--timeout", "99999999999"}, 2147483647},
        {{"--timeout", "99999999999999999999999999"}, 2147483647},
        {{"--timeout", "-99999999999999999999999999"}, 5000},
        {{"--TIMEOUT", "7"}, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(make_command(c.args).timeout_ms(), c.timeout);
    }
}

TEST(ResponseTest, Construction) {
    const Response ok = Response::success(JsonValue(3));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.result.dump(), "3");
    EXPECT_TRUE(ok.code.empty());
    // A null code is allowed and becomes "error".
    const Response failed = Response::error(nullptr, "oops");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.code, "error");
    EXPECT_EQ(failed.message, "oops");
    EXPECT_EQ(failed.result.kind, JsonKind::Null);
    EXPECT_EQ(Response::error("usage", "x").code, "usage");
}

// Specs shaped like the core catalogue's, with their usage lines and schemas
// compared as exact text.
TEST(CommandSpecTest, UsageAndSchema) {
    struct Case {
        CommandSpec spec;
        const char* usage;
        const char* schema;
    };
    CommandSpec wait_dialog("wait dialog", "poll", CommandKind::read);
    wait_dialog.arg(ArgSpec::enumeration("state", {"shown", "gone"}, "which", false, "shown"))
        .arg(ArgSpec::flag("--timeout", "ms", 1));
    wait_dialog.may_block = true;

    CommandSpec capture("dialog capture", "render", CommandKind::render);
    capture.arg(ArgSpec::file("file", "png"))
        .arg(ArgSpec::flag("--rect", "x y w h", 4))
        .set_results({"png", "hash"})
        .set_example("dialog capture d.png --rect 0 0 8 8");

    CommandSpec echo("echo", "echo text", CommandKind::read);
    echo.arg(ArgSpec::rest("text", "anything"));

    CommandSpec expect("expect", "assert", CommandKind::read);
    // The has_min and has_max switches decide whether a bound appears in the schema. The numbers
    // alone are not enough, since 0 could be a real bound.
    ArgSpec bounded = ArgSpec::number("scale", "factor", true);
    bounded.min = 0.25;
    bounded.has_min = true;
    bounded.max = 8;
    bounded.has_max = true;
    // A required argument follows an optional one on purpose: usage keeps the order of declaration
    // and does not sort.
    expect.arg(ArgSpec::string("json-path", "path", true))
        .arg(ArgSpec::number("tolerance", "abs", false, "0.01"))
        .arg(bounded)
        .arg(ArgSpec::integer("count", "n", false))
        .require("view");
    expect.keeps_last = true;

    // Values outside both enums have to print as "?" in the schema.
    CommandSpec odd("odd", "", static_cast<CommandKind>(9));
    ArgSpec odd_arg = ArgSpec::string("x", "", true);
    odd_arg.type = static_cast<ArgType>(42);
    odd.arg(odd_arg).arg(ArgSpec::flag("middle", "bare", 0));

    // In usage lines angle brackets mark required arguments and square brackets optional ones,
    // with any default after "=". A flag shows one placeholder per value, so a count of 4 gives v1
    // to v4 and a count of 0 gives the bare name.
    const Case cases[] = {
        {wait_dialog, "wait dialog [shown|gone=shown] [--timeout v1]",
         R"({"name":"wait dialog","usage":"wait dialog [shown|gone=shown] [--timeout v1]",)"
         R"("summary":"poll","kind":"read","may_block":true,"keeps_last":false,"args":[)"
         R"({"name":"state","type":"enum","required":false,"default":"shown",)"
         R"("values":["shown","gone"],"help":"which"},)"
         R"({"name":"--timeout","type":"flag","required":false,"value_count":1,"help":"ms"}],)"
         R"("requires":[],"results":[]})"},
        {capture, "dialog capture <file> [--rect v1 v2 v3 v4]",
         R"({"name":"dialog capture","usage":"dialog capture <file> [--rect v1 v2 v3 v4]",)"
         R"("summary":"render","kind":"render","may_block":false,"keeps_last":false,"args":[)"
         R"({"name":"file","type":"file","required":true,"help":"png"},)"
         R"({"name":"--rect","type":"flag","required":false,"value_count":4,"help":"x y w h"}],)"
         R"("requires":[],"results":["png","hash"],"example":"dialog capture d.png --rect 0 0 8 8"})"},
        {echo, "echo [text...]",
         R"({"name":"echo","usage":"echo [text...]","summary":"echo text","kind":"read",)"
         R"("may_block":false,"keeps_last":false,"args":[)"
         R"({"name":"text","type":"rest","required":false,"help":"anything"}],)"
         R"("requires":[],"results":[]})"},
        {expect, "expect <json-path> [tolerance=0.01] <scale> [count]",
         R"({"name":"expect","usage":"expect <json-path> [tolerance=0.01] <scale> [count]",)"
         R"("summary":"assert","kind":"read","may_block":false,"keeps_last":true,"args":[)"
         R"({"name":"json-path","type":"string","required":true,"help":"path"},)"
         R"({"name":"tolerance","type":"number","required":false,"default":"0.01","help":"abs"},)"
         R"({"name":"scale","type":"number","required":true,"min":0.25,"max":8,"help":"factor"},)"
         R"({"name":"count","type":"integer","required":false,"help":"n"}],)"
         R"("requires":["view"],"results":[]})"},
        {odd, "odd <x> [middle]",
         R"({"name":"odd","usage":"odd <x> [middle]","summary":"","kind":"?","may_block":false,)"
         R"("keeps_last":false,"args":[{"name":"x","type":"?","required":true,"help":""},)"
         R"({"name":"middle","type":"flag","required":false,"value_count":0,"help":"bare"}],)"
         R"("requires":[],"results":[]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.name);
        EXPECT_EQ(c.spec.usage(), c.usage);
        EXPECT_EQ(c.spec.to_json().dump(), c.schema);
    }
}

// Gives each handler a distinct text, which shows which one the registry chose.
Response answer(const char* text) {
    return Response::success(JsonValue(text));
}

TEST(CommandRegistryTest, FindAndReplace) {
    CommandRegistry registry;
    registry.add(CommandSpec("check png", "", CommandKind::read),
                 [](const Command&) { return answer("png"); });
    registry.add(CommandSpec("dialog", "", CommandKind::read),
                 [](const Command&) { return answer("dialog"); });
    registry.add(CommandSpec("dialog click", "", CommandKind::control),
                 [](const Command&) { return answer("click"); });
    registry.add(CommandSpec("status", "first", CommandKind::read),
                 [](const Command&) { return answer("old"); });
    registry.add(CommandSpec("status", "second", CommandKind::read),
                 [](const Command&) { return answer("new"); });

    // Five additions leave four entries: the second "status" replaces the first one's spec and
    // handler in the same place. This is an ASSERT because the next lines index the list.
    ASSERT_EQ(registry.entries().size(), 4u);
    EXPECT_EQ(registry.entries()[3].spec.summary, "second");
    EXPECT_EQ(registry.entries()[3].handler(Command{}).result.text, "new");

    struct Case {
        Words words;
        const char* found;  // the handler's answer, or null
        int consumed;
    };
    // The longest registered name wins, in any letter case: "dialog click x" finds the two-word
    // command, while "dialog x" falls back to "dialog" and leaves x as an argument. "check" alone
    // is only the start of a name and finds nothing.
    const std::vector<Case> cases = {
        {{"CHECK", "PNG", "a", "b"}, "png", 2},
        {{"check"}, nullptr, 0},
        {{"check", "jpg"}, nullptr, 0},
        {{"dialog", "click", "x"}, "click", 2},
        {{"dialog", "x"}, "dialog", 1},
        {{"Dialog"}, "dialog", 1},
        {{"STATUS"}, "new", 1},
        {{"\xC3\x89tat"}, nullptr, 0},
        {{}, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        // Starts at a value find() does not return, so a miss must really write 0.
        int consumed = -1;
        const CommandRegistry::Entry* entry = registry.find(c.words, &consumed);
        EXPECT_EQ(consumed, c.consumed);
        if (!c.found) {
            EXPECT_EQ(entry, nullptr);
        } else {
            // An ASSERT, since the next line dereferences the entry.
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->handler(Command{}).result.text, c.found);
        }
    }
}

}  // namespace
}  // namespace agentdrive
