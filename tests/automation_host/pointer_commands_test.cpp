// How the pointer, stroke, wheel and key commands read their words and what
// they send, recorded by a target that stands in for the view.

#include "automation_host/pointer_commands.h"

#include "app/view/drawmere_view.h"
#include "app/view/virtual_keys.h"
#include "automation/command.h"
#include "tests/support/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using agentdrive::Command;
using agentdrive::Response;

// One record for any call on the target, so value and flag change meaning with kind. The recorder
// fills it by position, in the order kind, x, y, value, flag, ctrl, alt; moving a field would put
// values in the wrong place, and the compiler need not complain.
struct Sent {
    enum Kind { down, move, up, wheel, key, space_release } kind;
    double x = 0;
    double y = 0;
    double value = 0;   // pressure, notches or the virtual key
    bool flag = false;  // middle, has_point, or shift for a key
    bool ctrl = false;
    bool alt = false;
};

// Appends each recorded call to sent in the order it arrives, so a test can check the sequence as
// well as the values. Nothing clears the list, so a test either takes a fresh target per case or
// counts on refused commands having added nothing.
class RecordingTarget : public PointerTarget {
public:
    // The press is recorded before the answer is given, so a refused press still leaves one entry.
    // The refusal tests rely on this to tell "asked and refused" (1 entry) from "never asked" (0
    // entries).
    bool pointer_down(double x, double y, double pressure, bool middle) override {
        sent.push_back({Sent::down, x, y, pressure, middle});
        return press_answer;
    }
    bool pointer_move(double x, double y, double pressure) override {
        // The count runs in both modes; only the recording is optional.
        ++move_count;
        if (!count_moves_only) sent.push_back({Sent::move, x, y, pressure, false});
        return true;
    }
    // A release has no pressure, so value stays 0 and flag says whether the command gave a point.
    bool pointer_up(double x, double y, bool has_point) override {
        sent.push_back({Sent::up, x, y, 0, has_point});
        return true;
    }
    void wheel(double x, double y, double notches) override {
        sent.push_back({Sent::wheel, x, y, notches, false});
    }
    // The arguments come as ctrl, shift, alt but are stored as shift, ctrl, alt, because shift
    // shares the flag field.
    bool key_press(int virtual_key, bool ctrl, bool shift, bool alt) override {
        sent.push_back({Sent::key, 0, 0, static_cast<double>(virtual_key), shift, ctrl, alt});
        return true;
    }
    void release_space() override { sent.push_back({Sent::space_release}); }
    // Being asked is not recorded, so an empty sent list still means that nothing was pressed,
    // even when the command asked this first.
    bool press_draws() override { return draws; }

    // Copies out the moves alone, in order, leaving out the press and release around them.
    std::vector<Sent> moves() const {
        std::vector<Sent> result;
        for (const Sent& item : sent) {
            if (item.kind == Sent::move) result.push_back(item);
        }
        return result;
    }

    std::vector<Sent> sent;
    bool press_answer = true;
    bool draws = true;  // what press_draws answers
    // Keeps moves out of sent for the test that makes a million of them; presses and releases are
    // still recorded.
    bool count_moves_only = false;
    size_t move_count = 0;
};

// Only words is split into args, so args[0] is the first operand even when the name is itself two
// words, as in "pointer down". The full text goes in line.
Command command(const std::string& name, const std::string& words) {
    Command parsed;
    parsed.name = name;
    parsed.line = name + " " + words;
    parsed.args = agentdrive::tokenize_command_line(words);
    return parsed;
}

// Joins code and message with a space. A usage error whose message itself starts with "usage:"
// therefore reads "usage usage: ..." in the expectations below.
std::string error_of(const Response& response) {
    return response.ok ? "ok" : response.code + " " + response.message;
}

TEST(PointerCommandsTest, PressureRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each pair is the input and the expected pressure. Values are held to 0..1, so 1.7 gives 1
    // and -3 gives 0. NaN has no nearer end and gives full pressure, while the infinities go to
    // the end on their own side.
    const double cases[][2] = {{0.5, 0.5}, {1.7, 1}, {1, 1},   {-3, 0},
                               {0, 0},     {nan, 1}, {inf, 1}, {-inf, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        EXPECT_EQ(command_pressure(c[0]), c[1]);
    }
}

TEST(PointerCommandsTest, PressAndMove) {
    struct Case {
        const char* words;
        double pressure;
        bool middle;
    };
    // Without a pressure word the press is at 1. The middle word may take the pressure's place or
    // follow it, with or without dashes, so "10 20 middle" must not be read as a bad pressure.
    const Case cases[] = {
        {"10 20", 1, false},
        {"10 20 1.7", 1, false},
        {"10 20 -3", 0, false},
        {"10 20 nan", 1, false},
        {"10 20 0.25", 0.25, false},
        {"10 20 middle", 1, true},
        {"10 20 0.5 --middle", 0.5, true},
        {"10 20 0.5 middle", 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        RecordingTarget target;
        const Response reply = pointer_down_command(command("pointer down", c.words), target);
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.result.dump(), R"({"did":true})");
        // Stops the test here if the press is missing, since the lines below index sent[0].
        ASSERT_EQ(target.sent.size(), 1u);
        EXPECT_EQ(target.sent[0].kind, Sent::down);
        EXPECT_EQ(target.sent[0].x, 10);
        EXPECT_EQ(target.sent[0].y, 20);
        EXPECT_EQ(target.sent[0].value, c.pressure);
        EXPECT_EQ(target.sent[0].flag, c.middle);
    }
    // A press that begins nothing is still a successful reply.
    RecordingTarget refusing;
    refusing.press_answer = false;
    EXPECT_EQ(pointer_down_command(command("pointer down", "1 2"), refusing).result.dump(),
              R"({"did":false})");

    RecordingTarget target;
    EXPECT_EQ(error_of(pointer_down_command(command("pointer down", "10 x"), target)),
              "usage usage: pointer down <x> <y> [pressure] [middle]");
    EXPECT_EQ(error_of(pointer_move_command(command("pointer move", "10"), target)),
              "usage usage: pointer move <x> <y> [pressure]");
    // Both refused commands used this target, so the empty list shows that neither reached it. It
    // also makes the count of one below belong to the next move alone.
    EXPECT_TRUE(target.sent.empty());
    // A hexadecimal float is accepted as a pressure: 0x1p-2 is 1 times 2 to the power -2, which is
    // 0.25.
    ASSERT_TRUE(pointer_move_command(command("pointer move", "3 4 0x1p-2"), target).ok);
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(target.sent[0].kind, Sent::move);
    EXPECT_EQ(target.sent[0].value, 0.25);
}

// A release takes its point only from two words. With the single word 5 it goes out without a
// point and x stays 0, not 5. With two words the pointer first moves there at pressure 1 and is
// then released at the same point.
TEST(PointerCommandsTest, Release) {
    RecordingTarget one_word;
    ASSERT_TRUE(pointer_up_command(command("pointer up", "5"), one_word).ok);
    ASSERT_EQ(one_word.sent.size(), 1u);
    EXPECT_EQ(one_word.sent[0].kind, Sent::up);
    EXPECT_FALSE(one_word.sent[0].flag);
    EXPECT_EQ(one_word.sent[0].x, 0);

    RecordingTarget two_words;
    ASSERT_TRUE(pointer_up_command(command("pointer up", "5 6"), two_words).ok);
    ASSERT_EQ(two_words.sent.size(), 2u);
    EXPECT_EQ(two_words.sent[0].kind, Sent::move);
    EXPECT_EQ(two_words.sent[0].value, 1);
    EXPECT_EQ(two_words.sent[1].kind, Sent::up);
    EXPECT_TRUE(two_words.sent[1].flag);
    EXPECT_EQ(two_words.sent[1].x, 5);
    EXPECT_EQ(two_words.sent[1].y, 6);
}

TEST(PointerCommandsTest, DragMovesInEqualSteps) {
    RecordingTarget target;
    const Response reply = pointer_drag_command(command("pointer drag", "0 0 100 0"), target);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.result.dump(), R"({"did":true,"steps":16})");
    // One press, 16 moves and one release make 18.
    ASSERT_EQ(target.sent.size(), 18u);
    EXPECT_EQ(target.sent.front().kind, Sent::down);
    EXPECT_FALSE(target.sent.front().flag);
    const std::vector<Sent> moves = target.moves();
    ASSERT_EQ(moves.size(), 16u);
    // The step is 100 / 16 = 6.25, which binary holds exactly, so exact comparison works. The
    // first move is already one step away from the start (6.25) and the sixteenth lands on the end
    // (100).
    for (size_t k = 0; k < moves.size(); ++k) EXPECT_EQ(moves[k].x, 6.25 * double(k + 1));
    EXPECT_EQ(target.sent.back().kind, Sent::up);
    EXPECT_EQ(target.sent.back().x, 100);
    EXPECT_TRUE(target.sent.back().flag);

    struct Case {
        const char* words;
        size_t moves;
        double pressure;
        bool middle;
    };
    // A step count below 1 or unreadable becomes 1, a fraction is cut (2.9 gives 2), and the first
    // of two --steps wins. An unreadable pressure becomes 0, not the default 1, while 0.5x is read
    // as far as its leading number.
    const Case cases[] = {
        {"0 0 10 10 --steps 0", 1, 1, false},
        {"0 0 10 10 --steps -4", 1, 1, false},
        {"0 0 10 10 --steps x", 1, 1, false},
        {"0 0 10 10 --steps 2.9", 2, 1, false},
        {"0 0 10 10 --steps", 16, 1, false},  // a last --steps is ignored
        {"0 0 10 10 --steps 3 --steps 5", 3, 1, false},
        {"0 0 10 10 --pressure abc", 16, 0, false},
        {"0 0 10 10 --pressure 2", 16, 1, false},
        {"0 0 10 10 --pressure 0.5x", 16, 0.5, false},
        {"0 0 10 10 --middle", 16, 1, false},  // draws: only the bare word pans
        {"0 0 10 10 middle --steps 4", 4, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        RecordingTarget drag;
        ASSERT_TRUE(pointer_drag_command(command("pointer drag", c.words), drag).ok);
        const std::vector<Sent> sent_moves = drag.moves();
        ASSERT_EQ(sent_moves.size(), c.moves);
        // Whatever the step count, the last move is on the end point, and it carries the same
        // pressure as the press.
        EXPECT_EQ(sent_moves.back().x, 10);
        EXPECT_EQ(sent_moves.back().y, 10);
        EXPECT_EQ(sent_moves.back().value, c.pressure);
        EXPECT_EQ(drag.sent.front().value, c.pressure);
        EXPECT_EQ(drag.sent.front().flag, c.middle);
    }
}

TEST(PointerCommandsTest, DragRefusals) {
    struct Case {
        const char* words;
        bool press_answer;
        const char* error;
        size_t sent;
    };
    // The sent column separates refusals made before the press (0) from a press the target refused
    // (1). The step counts cover one above the limit, one too big for 32 bits and one too big for
    // 64 bits; each must meet the limit and not wrap to a small count.
    const Case cases[] = {
        {"0 0 10", true,
         "usage usage: pointer drag <x0> <y0> <x1> <y1> [--steps n] [--pressure p] [middle]", 0},
        {"0 0 10 10 --steps 99999999999", true, "usage pointer drag: at most 1000000 moves", 0},
        {"0 0 10 10 --steps 1000001", true, "usage pointer drag: at most 1000000 moves", 0},
        {"0 0 10 10 --steps 99999999999999999999999", true,
         "usage pointer drag: at most 1000000 moves", 0},
        {"0 0 10 10", false, "state pointer drag: could not press (pointer already active?)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        RecordingTarget target;
        target.press_answer = c.press_answer;
        EXPECT_EQ(error_of(pointer_drag_command(command("pointer drag", c.words), target)),
                  c.error);
        EXPECT_EQ(target.sent.size(), c.sent) << "no moves and no release";
    }
    // Under a tool that takes presses its own way nothing is pressed; a middle drag still pans.
    RecordingTarget shape_tool;
    // press_answer is still true here, so the refusal comes from the press_draws answer alone,
    // though the message is the same as for a refused press.
    shape_tool.draws = false;
    EXPECT_EQ(error_of(pointer_drag_command(command("pointer drag", "0 0 10 10"), shape_tool)),
              "state pointer drag: could not press (pointer already active?)");
    EXPECT_TRUE(shape_tool.sent.empty());
    ASSERT_TRUE(
        pointer_drag_command(command("pointer drag", "0 0 10 10 --steps 2 middle"), shape_tool).ok);
    EXPECT_EQ(shape_tool.sent.size(), 4u) << "press, two moves, release";
}

TEST(PointerCommandsTest, StrokeThroughAPolyline) {
    RecordingTarget target;
    const Response reply = stroke_command(command("stroke", "0 0 10 0 10 10"), target);
    ASSERT_TRUE(reply.ok);
    // The reply counts the points given, not the moves made: three points are two segments, and
    // six moves for each make the 12 below.
    EXPECT_EQ(reply.result.dump(), R"({"did":true,"points":3})");
    const std::vector<Sent> moves = target.moves();
    ASSERT_EQ(moves.size(), 12u);
    for (size_t j = 0; j < 6; ++j) {
        // The fraction is worked out first and then scaled, because the comparison is exact and
        // sixths are not exact in binary; another grouping could differ in the last bit. At j = 2
        // this is 10 * 0.5 = 5, and at j = 5 it is exactly 10.
        EXPECT_EQ(moves[j].x, 10.0 * (double(j + 1) / 6.0));
        EXPECT_EQ(moves[j].y, 0);
        EXPECT_EQ(moves[6 + j].x, 10);
        EXPECT_EQ(moves[6 + j].y, 10.0 * (double(j + 1) / 6.0));
    }
    EXPECT_EQ(target.sent.front().kind, Sent::down);
    EXPECT_FALSE(target.sent.front().flag);
    EXPECT_EQ(target.sent.back().kind, Sent::up);
    EXPECT_EQ(target.sent.back().y, 10);
    EXPECT_TRUE(target.sent.back().flag);

    RecordingTarget options;
    // Options may stand before or between the coordinates. Taking them out leaves 0 0 4 4, one
    // segment in two steps, so the first move is halfway, at 2.
    ASSERT_TRUE(stroke_command(command("stroke", "--steps 2 0 0 --pressure 0.5 4 4"), options).ok);
    ASSERT_EQ(options.moves().size(), 2u);
    EXPECT_EQ(options.moves()[0].x, 2);
    EXPECT_EQ(options.moves()[0].value, 0.5);
    EXPECT_EQ(options.sent.front().value, 0.5);
}

// Numbers are read in the C locale whatever the process locale is (the editor's
// QApplication takes the user's).
TEST(PointerCommandsTest, NumbersReadAlikeUnderACommaDecimalLocale) {
    // Held to the end of the test, so that each command below runs while the comma locale is in
    // force.
    const tarnwick::testing_support::CommaDecimalLocale locale(
        std::filesystem::temp_directory_path() / "drawmere-pointer-locale");
    // Whether this locale can be had depends on the machine, so its absence skips the test and
    // does not fail it.
    if (!locale.active()) GTEST_SKIP() << "the de_DE locale could not be built or loaded";
    // Under a decimal comma strtod stops at the point and returns 0. Without this check the test
    // could pass under an ordinary locale and prove nothing.
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0) << "the locale reads a comma decimal";

    RecordingTarget down;
    ASSERT_TRUE(pointer_down_command(command("pointer down", "10 20 0.25"), down).ok);
    ASSERT_EQ(down.sent.size(), 1u);
    EXPECT_EQ(down.sent[0].value, 0.25);

    RecordingTarget drag;
    ASSERT_TRUE(pointer_drag_command(command("pointer drag", "0 0 10 10 --pressure 0.5"), drag).ok);
    EXPECT_EQ(drag.sent.front().value, 0.5);
    EXPECT_EQ(drag.moves().back().value, 0.5);

    RecordingTarget stroke;
    // The coordinates have fractions too, so the point is tested in them as well as in the
    // pressure.
    ASSERT_TRUE(
        stroke_command(command("stroke", "--steps 2 0 0 --pressure 0.5 2.5 4.5"), stroke).ok);
    ASSERT_EQ(stroke.moves().size(), 2u);
    EXPECT_EQ(stroke.moves().back().x, 2.5);
    EXPECT_EQ(stroke.moves().back().y, 4.5);
    EXPECT_EQ(stroke.moves().back().value, 0.5);
}

TEST(PointerCommandsTest, StrokeRefusals) {
    struct Case {
        const char* words;
        bool press_answer;
        const char* error;
        size_t sent;
    };
    // Words are checked as numbers before they are counted: the rows with a trailing --steps and
    // with an empty quoted word both have five words, yet report the bad word. If the empty word
    // were dropped, 0 0 10 5 would pass as two points. NaN and infinity count as not numbers. The
    // limit is on the whole stroke: 2 segments of 500001 steps are 1000002 moves.
    const Case cases[] = {
        {"", true, "usage stroke: give at least two x y pairs", 0},
        {"0 0 10", true, "usage stroke: give at least two x y pairs", 0},
        {"0 0 10 10 20", true, "usage stroke: give at least two x y pairs", 0},
        {"0 0 10 10 --steps", true, "usage stroke: not a number: --steps", 0},
        {"0 0 x 10", true, "usage stroke: not a number: x", 0},
        {"0 0 nan 10", true, "usage stroke: not a number: nan", 0},
        {"0 0 10 -inf", true, "usage stroke: not a number: -inf", 0},
        {"0 0 10 \"\" 5", true, "usage stroke: not a number: ", 0},
        {"0 0 10 10 --steps 99999999999", true, "usage stroke: at most 1000000 moves", 0},
        {"0 0 1 1 2 2 --steps 500001", true, "usage stroke: at most 1000000 moves", 0},
        {"0 0 10 10", false, "state stroke: could not press (pointer already active?)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        RecordingTarget target;
        target.press_answer = c.press_answer;
        EXPECT_EQ(error_of(stroke_command(command("stroke", c.words), target)), c.error);
        EXPECT_EQ(target.sent.size(), c.sent);
    }
    // Under a tool that takes presses its own way nothing is pressed.
    RecordingTarget shape_tool;
    // As with the drag, only press_draws refuses here, since pointer_down would have answered
    // true.
    shape_tool.draws = false;
    EXPECT_EQ(error_of(stroke_command(command("stroke", "0 0 10 10"), shape_tool)),
              "state stroke: could not press (pointer already active?)");
    EXPECT_TRUE(shape_tool.sent.empty());
    // Exactly the limit is sent.
    RecordingTarget limit;
    limit.count_moves_only = true;
    // Three points make two segments, and 2 * 500000 is 1000000, the largest total accepted.
    ASSERT_TRUE(stroke_command(command("stroke", "0 0 1 1 2 2 --steps 500000"), limit).ok);
    EXPECT_EQ(limit.move_count, 1000000u);
    EXPECT_EQ(limit.sent.size(), 2u) << "the press and the release";
}

// All three numbers are required. The notches reach the target with sign and fraction kept, and as
// the target's wheel call returns nothing, the reply is an empty object.
TEST(PointerCommandsTest, Wheel) {
    RecordingTarget target;
    EXPECT_EQ(error_of(wheel_command(command("wheel", "100 100"), target)),
              "usage usage: wheel <x> <y> <notches>");
    EXPECT_TRUE(target.sent.empty());
    const Response reply = wheel_command(command("wheel", "100 50 -1.5"), target);
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.result.dump(), "{}");
    ASSERT_EQ(target.sent.size(), 1u);
    EXPECT_EQ(target.sent[0].kind, Sent::wheel);
    EXPECT_EQ(target.sent[0].y, 50);
    EXPECT_EQ(target.sent[0].value, -1.5);
}

TEST(PointerCommandsTest, Keys) {
    struct Case {
        const char* words;
        int virtual_key;
        bool ctrl;
        bool shift;
        bool alt;
        bool space_release;
    };
    // Letter and modifier case does not matter. The "{" character stands for the "[" key with
    // shift, so shift is set without being named. Space is released again after its press, also
    // with shift, but not when ctrl or alt is held.
    const Case cases[] = {
        {"Z ctrl", 'Z', true, false, false, false},
        {"z CTRL", 'Z', true, false, false, false},
        {"{", VK_OEM_4, false, true, false, false},
        {"[ Shift alt", VK_OEM_4, false, true, true, false},
        {"space", VK_SPACE, false, false, false, true},
        {"SPACE shift", VK_SPACE, false, true, false, true},
        {"space ctrl", VK_SPACE, true, false, false, false},
        {"space alt", VK_SPACE, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        RecordingTarget target;
        const Response reply = key_command(command("key", c.words), target);
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.result.dump(), R"({"handled":true})");
        // Makes sure the second entry exists before it is read below, and that no other key sends
        // a release.
        ASSERT_EQ(target.sent.size(), c.space_release ? 2u : 1u);
        EXPECT_EQ(target.sent[0].kind, Sent::key);
        EXPECT_EQ(target.sent[0].value, c.virtual_key);
        EXPECT_EQ(target.sent[0].ctrl, c.ctrl);
        EXPECT_EQ(target.sent[0].flag, c.shift);
        EXPECT_EQ(target.sent[0].alt, c.alt);
        if (c.space_release) {
            EXPECT_EQ(target.sent[1].kind, Sent::space_release);
        }
    }
    RecordingTarget target;
    // The message repeats the name as typed, so foo and Foo stay distinct, and leaves out the
    // modifier words.
    EXPECT_EQ(error_of(key_command(command("key", "foo ctrl"), target)),
              "not_found key: unknown key 'foo'");
    EXPECT_EQ(error_of(key_command(command("key", "Foo"), target)),
              "not_found key: unknown key 'Foo'");
    EXPECT_EQ(error_of(key_command(command("key", ""), target)),
              "usage usage: key <name> [ctrl] [shift]");
    // One target took all three refused commands, so none of them sent a key.
    EXPECT_TRUE(target.sent.empty());
}

TEST(PointerCommandsTest, PerfOfANewView) {
    // Comparing the whole text fixes each field's name, its order and its starting value. The two
    // downsample fields start at 1, unlike the other numbers, which start at 0.
    EXPECT_EQ(perf_result(FrameStatistics{}).dump(),
              R"({"elapsed_us":0,"render_us":0,"full_redraw":false,"reprojected":false,)"
              R"("rects":0,"rect_area_px":0,"threads":0,"refine_us":0,"frames":0,)"
              R"("refine_tiles":0,"refine_ticks":0,"refine_tile_px":0,"refine_render_us":0,)"
              R"("render_us_per_px":0,"preview_downsample":1,"nav_elapsed_us":0,)"
              R"("nav_preview_downsample":1,"text_edit_us":0,"text_repaint_us":0,)"
              R"("text_rect_area_px":0})");
    FrameStatistics statistics;
    // These values differ from the defaults above, so they can only come from the statistics
    // passed in. Counts are read back through integer and the per-pixel time through number; 0.125
    // is exact in binary and can be compared directly.
    statistics.frames = 7;
    statistics.render_us_per_px = 0.125;
    statistics.full_redraw = true;
    const agentdrive::JsonValue result = perf_result(statistics);
    EXPECT_EQ(result.find("frames")->integer, 7);
    EXPECT_EQ(result.find("render_us_per_px")->number, 0.125);
    EXPECT_TRUE(result.find("full_redraw")->boolean);
}

}  // namespace
