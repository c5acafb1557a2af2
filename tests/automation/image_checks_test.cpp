// check png, check same, check differs and check diff over handle_line, with
// pictures chosen through the test host's render command.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "agent_test_host.h"
#include "automation/agent_core.h"
#include "automation/md5.h"
#include "automation/stored_png_reader.h"
#include "foundation/test_support.h"

namespace agentdrive {
namespace {

using agentdrive_test::Exchange;
using agentdrive_test::run_exchanges;
using agentdrive_test::TestHost;
using foundation_test::ScratchFolder;

// The hash of a width x height picture whose bytes are all `byte`.
std::string flat_hash(int width, int height, uint8_t byte) {
    // Four bytes per pixel, so 4 x 3 hashes 48 bytes. The cast on width makes the whole product
    // size_t rather than int. The dimensions are not hashed themselves: 4 x 3 and 3 x 4 of the
    // same byte give the same hash.
    const std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4, byte);
    Md5Context context;
    md5_update(context, pixels.data(), pixels.size());
    Md5Digest digest;
    md5_final(context, digest);
    return md5_hex(digest);
}

// result is spliced in as raw JSON, and cmd goes in without escaping, so this fits commands that
// hold no quote or backslash. Replies are compared as text, which makes the member order ok, cmd,
// result part of what is tested.
std::string reply_ok(const std::string& cmd, const std::string& result) {
    return R"({"ok":true,"cmd":")" + cmd + R"(","result":)" + result + "}";
}

// Same splicing as reply_ok, except that error is put in quotes here, so it too must need no JSON
// escaping.
std::string reply_error(const std::string& cmd, const std::string& code, const std::string& error) {
    return R"({"ok":false,"cmd":")" + cmd + R"(","code":")" + code + R"(","error":")" + error +
           R"("})";
}

// googletest builds a new fixture for each test, so renders, the last result and the output folder
// start fresh and one test's file names cannot leak into another.
class ImageChecksTest : public ::testing::Test {
protected:
    // Relative file names in commands end up under out_dir. root holds the same folder as text,
    // for building the absolute paths that replies are expected to report.
    ImageChecksTest() : core(host) {
        core.out_dir = folder.path();
        root = folder.path().string();
    }

    // The words are name, width, height and fill byte, then optional groups of x, y, w, h and four
    // channel bytes. "c.png 4 3 10 2 1 1 1 13 10 10 10" is a 4 x 3 picture of tens with the pixel
    // at (2, 1) set to 13, 10, 10, 10. The failure check is an EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    std::string render(const std::string& words) {
        const Response response = core.execute("render " + words);
        EXPECT_TRUE(response.ok) << response.message;
        return response.result.find("hash")->text;
    }

    ScratchFolder folder;
    TestHost host;
    // Must stay declared below host: members are constructed in declaration order and core is
    // built on host. Tests later change host's settings and core acts on them.
    AgentCore core;
    std::string root;
};

// Walks png, same, differs and diff over an identical pair and a changed pair. The exchanges run
// in order on one core, so state left by one is seen by the next.
TEST_F(ImageChecksTest, HashesOfUnchangedAndChangedRenders) {
    const std::string flat = render("a.png 4 3 10");
    EXPECT_EQ(flat, flat_hash(4, 3, 10));
    EXPECT_EQ(render("b.png 4 3 10"), flat);
    // One pixel of c has a red byte 3 above a's.
    const std::string changed = render("c.png 4 3 10 2 1 1 1 13 10 10 10");
    // Stops here if the one changed pixel did not alter the hash, since the same and differs
    // expectations below rest on the two being unequal.
    ASSERT_NE(changed, flat);
    // An upper-case spelling of the right hash must be refused: the comparison is by exact text.
    // The lookup of ./a.png below is just as literal, so it does not find a.png.
    std::string upper = flat;
    // toupper takes an int that must be in unsigned char range, hence the inner cast; the outer
    // one narrows the result back to char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    run_exchanges(
        core,
        {
            {"check diff a.png b.png",
             reply_ok("check diff a.png b.png",
                      R"({"a":")" + flat + R"(","b":")" + flat +
                          R"(","width":4,"height":3,"differing":0,"fraction":0,)"
                          R"("max_channel_delta":0,"tolerance":0,"bbox":null})")},
            {"check png a.png " + flat,
             reply_ok("check png a.png " + flat, R"({"file":"a.png","hash":")" + flat + R"("})")},
            {"check png a.png " + upper,
             reply_error("check png a.png " + upper, "assert",
                         "check png a.png: got " + flat + ", want " + upper)},
            {"check png ./a.png " + flat,
             reply_error("check png ./a.png " + flat, "state",
                         "check png: ./a.png has not been rendered in this session")},
            {"check same a.png b.png",
             reply_ok("check same a.png b.png",
                      R"({"a":")" + flat + R"(","b":")" + flat + R"(","same":true})")},
            {"check differs a.png b.png",
             reply_error("check differs a.png b.png", "assert",
                         "check differs: a.png vs b.png are pixel-identical")},
            {"check same a.png c.png",
             reply_error("check same a.png c.png", "assert", "check same: a.png vs c.png differ")},
            {"check differs a.png c.png",
             reply_ok("check differs a.png c.png",
                      R"({"a":")" + flat + R"(","b":")" + changed + R"(","same":false})")},
            {"check same a.png nope.png",
             reply_error("check same a.png nope.png", "state",
                         "check: both files must have been rendered in this session")},
        });
    // check diff's result became last, and the other checks kept it.
    ASSERT_EQ(core.last.kind, JsonKind::Object);
    // Of the results above, check diff's is the one with a differing member, so finding it shows
    // that the later png, same and differs results did not replace it.
    EXPECT_NE(core.last.find("differing"), nullptr);

    // The same file rendered again: only the latest hash and pixels count.
    const std::string again = render("a.png 4 3 11");
    // The file is still known, so the old hash fails as a mismatch with code assert, not as an
    // unrendered file with code state.
    EXPECT_EQ(core.execute("check png a.png " + flat).code, "assert");
    EXPECT_TRUE(core.execute("check png a.png " + again).ok);
    // 4 x 3 pixels of four bytes are 48 bytes, now all 11 in place of the earlier 10.
    EXPECT_EQ(core.renders["a.png"].pixels, std::vector<uint8_t>(48, 11));
}

// Both pictures stay the same while the tolerance varies. They differ in one pixel of twelve by 3
// in red, so the fraction is 1/12 and the box is the single pixel at (2, 1).
TEST_F(ImageChecksTest, ToleranceBoxAndFraction) {
    const std::string a = render("a.png 4 3 10");
    const std::string c = render("c.png 4 3 10 2 1 1 1 13 10 10 10");
    // The start of the result that the tolerance cannot change. The pieces are joined as head,
    // counts, tolerance and box in the order the reply writes them.
    const std::string head = R"({"a":")" + a + R"(","b":")" + c + R"(","width":4,"height":3,)";
    const std::string one =
        R"("differing":1,"fraction":0.08333333333333333,"max_channel_delta":3,)";
    // The two closing braces end the box and then the whole result, so this has to be the last
    // piece.
    const std::string box = R"("bbox":{"x":2,"y":1,"w":1,"h":1}})";
    struct Case {
        std::string flags;
        std::string result_tail;
    };
    // A pixel differs when its largest channel delta is strictly above the tolerance: delta 3
    // passes at 3 and counts at 2. Tolerances are held to 0..255, so 300 and the twenty-digit
    // number become 255, -5 becomes 0, and the unreadable abc also reads as 0. The reply shows the
    // value in effect, and max_channel_delta stays 3 even when no pixel counts as differing.
    const std::vector<Case> cases = {
        {"--tolerance 3",
         R"("differing":0,"fraction":0,"max_channel_delta":3,"tolerance":3,"bbox":null})"},
        {"--tolerance 2", one + R"("tolerance":2,)" + box},
        {"--tolerance 300",
         R"("differing":0,"fraction":0,"max_channel_delta":3,"tolerance":255,"bbox":null})"},
        {"--tolerance -5", one + R"("tolerance":0,)" + box},
        {"--tolerance abc", one + R"("tolerance":0,)" + box},
        {"--tolerance 99999999999999999999",
         R"("differing":0,"fraction":0,"max_channel_delta":3,"tolerance":255,"bbox":null})"},
    };
    for (const Case& k : cases) {
        const std::string cmd = "check diff a.png c.png " + k.flags;
        SCOPED_TRACE(cmd);
        // Compares the complete reply line, including the echoed command with its original flag
        // text, while the tolerance in the result is the clamped one.
        EXPECT_EQ(core.handle_line(cmd), reply_ok(cmd, head + k.result_tail));
    }
    // Flags stand anywhere; check diff's result becomes last.
    run_exchanges(core,
                  {
                      {"check diff --tolerance 1 a.png c.png",
                       reply_ok("check diff --tolerance 1 a.png c.png",
                                head + one + R"("tolerance":1,)" + box)},
                      {"expect last.bbox.w 1",
                       reply_ok("expect last.bbox.w 1", R"({"path":"last.bbox.w","value":1})")},
                      {"expect differing 1",
                       reply_ok("expect differing 1", R"({"path":"differing","value":1})")},
                  });
}

TEST_F(ImageChecksTest, Thresholds) {
    // A hundred pixels, so a count of differing pixels is also the percentage: 51 pixels are a
    // fraction of 0.51.
    render("base 10 10 0");
    render("ten 10 10 0 0 0 5 2 0 7 0 0");                    // 10 pixels, green off by 7
    render("half 10 10 0 0 0 10 5 1 0 0 0");                  // 50 of 100
    // The first block covers rows 0 to 4. The second is the pixel at (0, 5), just below it, so it
    // adds one to the 50 instead of overlapping.
    render("more 10 10 0 0 0 10 5 1 0 0 0 0 5 1 1 9 0 0 0");  // 51, one off by 9
    struct Case {
        std::string cmd;
        std::string error;  // empty: passes
    };
    // Limits are inclusive: 10 pixels pass a maximum of 10, and 50 of 100 pass 0.5. Oversized
    // counts saturate at the 64-bit ends, nope reads as 0, and 5e-1x is read up to the x as 0.5.
    // The pixel limit is tested before the fraction limit even when its flag comes second; the
    // last case meets the pixel limit with exactly 51, so the fraction is what fails.
    const std::vector<Case> cases = {
        {"check diff base ten --max-pixels 10", ""},
        {"check diff base ten --max-pixels 99999999999999999999", ""},
        {"check diff base ten --max-pixels 9",
         "check diff: 10 pixels differ (max 9), max channel delta 7"},
        {"check diff base ten --max-pixels 0",
         "check diff: 10 pixels differ (max 0), max channel delta 7"},
        {"check diff base ten --max-pixels nope",
         "check diff: 10 pixels differ (max 0), max channel delta 7"},
        {"check diff base ten --max-pixels -99999999999999999999",
         "check diff: 10 pixels differ (max -9223372036854775808), max channel delta 7"},
        {"check diff base half --max-fraction 0.5", ""},
        {"check diff base more --max-fraction 0.5",
         "check diff: 0.51 of pixels differ (max 0.5), 51 pixels"},
        {"check diff base more --max-fraction 5e-1x",
         "check diff: 0.51 of pixels differ (max 0.5), 51 pixels"},
        // Both exceeded: only the pixel count is reported.
        {"check diff base more --max-fraction 0.1 --max-pixels 50",
         "check diff: 51 pixels differ (max 50), max channel delta 9"},
        {"check diff base more --max-pixels 51 --max-fraction 0.1",
         "check diff: 0.51 of pixels differ (max 0.1), 51 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        const Response response = core.execute(c.cmd);
        if (c.error.empty()) {
            EXPECT_TRUE(response.ok) << response.message;
        } else {
            // An exceeded limit is a failed assertion, not a usage or state error, so scripts can
            // tell the cases apart by code.
            EXPECT_EQ(response.code, "assert");
            EXPECT_EQ(response.message, c.error);
        }
    }
}

// Separates what each check needs: png, same and differs work from the remembered hash, while diff
// also needs the pixels of both files.
TEST_F(ImageChecksTest, MissingPixelsAndSizes) {
    const std::string flat = render("a.png 4 3 10");
    // Same bytes as a.png but with no pixels kept, so its hash equals flat and check same passes
    // where check diff cannot run.
    render("np.png 4 3 10 --no-pixels");
    render("big 800 600 0");
    render("small 400 300 0");
    const std::string not_kept =
        "check diff: the host did not keep pixels for both renders (note_rendered without pixels, "
        "or they fell out of the pixel budget)";
    run_exchanges(
        core,
        {
            {"check png np.png " + flat,
             reply_ok("check png np.png " + flat, R"({"file":"np.png","hash":")" + flat + R"("})")},
            {"check same a.png np.png",
             reply_ok("check same a.png np.png",
                      R"({"a":")" + flat + R"(","b":")" + flat + R"(","same":true})")},
            {"check diff a.png np.png", reply_error("check diff a.png np.png", "state", not_kept)},
            {"check diff a.png gone.png",
             reply_error("check diff a.png gone.png", "state",
                         "check diff: both files must have been rendered in this session")},
            {"check diff big small", reply_error("check diff big small", "assert",
                                                 "check diff: sizes differ (800x600 vs 400x300)")},
            {"check diff a.png shift",
             reply_error("check diff a.png shift", "usage",
                         "usage: check diff <a.png> <b.png> [--tolerance t] [--max-pixels n] "
                         "[--max-fraction f] [--out diff.png]")},
        });

    // Pixels that fell out of the budget while the hashes are still known.
    core.pixel_budget = 100;
    // Each of these 4 x 4 pictures takes 64 bytes. One fits the budget of 100, two would need 128,
    // so rendering e2 pushes out the pixels of e1.
    const std::string one = render("e1 4 4 1");
    render("e2 4 4 2");
    EXPECT_EQ(core.renders.count("e1"), 0u);
    // The hash outlives the pixels, so hash checks on e1 still pass after its entry has gone from
    // renders, and only the diff below reports not_kept.
    EXPECT_TRUE(core.execute("check png e1 " + one).ok);
    EXPECT_TRUE(core.execute("check differs e1 e2").ok);
    EXPECT_EQ(core.execute("check diff e1 e2").message, not_kept);

    // The handlers are called directly with one argument, one short of what both need, which
    // brings out the usage text of each.
    Command command;
    command.args = {"a.png"};
    EXPECT_EQ(core.cmd_check_png(command).message, "usage: check png <file.png> <md5>");
    EXPECT_EQ(core.cmd_check_same_differs(command, false).message,
              "usage: check same|differs <a.png> <b.png>");
}

// Follows the --out picture through its writers: core's own encoder, the host's encoder, and then
// a path where neither can write.
TEST_F(ImageChecksTest, HighlightPicture) {
    render("a.png 3 2 100");
    // The block starts at (1, 0) and is two wide and one high. Its colours stay 100 while alpha
    // drops to 0, so the delta of 100 below comes from alpha alone.
    render("c.png 3 2 100 1 0 2 1 100 100 100 0");  // two pixels differ in alpha only
    // Each pixel of b washed toward white, differing ones pure red.
    const std::vector<uint8_t> expected = {177, 177, 177, 255, 255, 0,   0,   255,
                                           255, 0,   0,   255, 177, 177, 177, 255,
                                           177, 177, 177, 255, 177, 177, 177, 255};
    // new/dir does not exist yet, so the folders must be made on the way. Two differing pixels
    // exceed the limit of 1, and the picture is still written before the failure is reported.
    const std::string cmd = "check diff a.png c.png --out new/dir/diff.png --max-pixels 1";
    EXPECT_EQ(core.execute(cmd).message,
              "check diff: 2 pixels differ (max 1), max channel delta 100, highlight written");
    const std::string path = root + "/new/dir/diff.png";
    std::ifstream in(path, std::ios::binary);
    // The file is read in binary mode so that no byte is translated; the empty braces stand for
    // the end-of-stream iterator.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    const std::optional<png_test::DecodedPng> png = png_test::read_stored_png(file, error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->width, 3);
    EXPECT_EQ(png->height, 2);
    // Unchanged colours are (100 + 255) / 2 = 177 in integer division, and alpha is 255
    // throughout, even where the source alpha was 0.
    EXPECT_EQ(png->rgba, expected);
    // Writing a highlight does not count as a render, so no hash is recorded under its name.
    EXPECT_EQ(core.render_hashes.count("new/dir/diff.png"), 0u);

    const Response core_written = core.execute("check diff a.png c.png --out d2.png");
    ASSERT_TRUE(core_written.ok);
    // Cuts the result from bbox onward, which leaves the hashes out of the comparison. A relative
    // --out comes back as a full path under root.
    const std::string tail =
        core_written.result.dump().substr(core_written.result.dump().find(R"("bbox")"));
    EXPECT_EQ(tail, R"("bbox":{"x":1,"y":0,"w":2,"h":1},"out":")" + root +
                        R"(/d2.png","encoder":"core"})");

    // The host's encoder comes first.
    host.png_writer_works = true;
    const Response host_written = core.execute("check diff a.png c.png --out " + root + "/h.png");
    ASSERT_TRUE(host_written.ok);
    EXPECT_EQ(host_written.result.find("encoder")->text, "host");
    const std::vector<TestHost::WrittenPng> written = host.written_pngs();
    // One entry, although two highlights were written earlier: those were made while the host's
    // writer was off.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].path, root + "/h.png");
    EXPECT_EQ(written[0].rgba, expected);
    // The test host records the picture without creating a file, so a missing file shows that
    // core's encoder did not run as well.
    EXPECT_FALSE(std::filesystem::exists(root + "/h.png"));
    host.png_writer_works = false;

    // Neither writer can put a file under a regular file: no failure, but
    // out is null and says why; a threshold message then has no suffix.
    std::ofstream(root + "/somefile") << "x";
    const Response unwritable = core.execute("check diff a.png c.png --out somefile/diff.png");
    ASSERT_TRUE(unwritable.ok);
    const std::string dump = unwritable.result.dump();
    EXPECT_EQ(dump.substr(dump.find(R"("bbox")")),
              R"("bbox":{"x":1,"y":0,"w":2,"h":1},"out":null,"out_error":"could not write )" +
                  root + R"(/somefile/diff.png"})");
    // Two of six pixels are 0.333..., above 0.25. The message ends after the pixel count because
    // no highlight was written.
    EXPECT_EQ(
        core.execute("check diff a.png c.png --out somefile/diff.png --max-fraction 0.25").message,
        "check diff: 0.3333333333333333 of pixels differ (max 0.25), 2 pixels");

    // A NUL would cut the path short: refused as usage, nothing written.
    const std::string cut =
        core.handle_line(R"({"cmd":"check diff a.png c.png --out \"d\u0000.png\""})");
    EXPECT_NE(cut.find(R"("code":"usage")"), std::string::npos) << cut;
    EXPECT_FALSE(std::filesystem::exists(root + "/d"));
}

// Seeded pictures against a pixel-by-pixel reference of the rules: counts,
// largest delta, box, fraction and every highlight byte.
TEST_F(ImageChecksTest, MatchesAReferenceOnSeededPictures) {
    // With the host's writer on, the highlight bytes are captured in memory and can be compared
    // without decoding a PNG.
    host.png_writer_works = true;
    std::mt19937 random(37);
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + static_cast<int>(random() % 40);
        const int height = 1 + static_cast<int>(random() % 12);
        // Runs from -5 to 34, so some rounds pass a negative tolerance that has to be raised to 0.
        const int tolerance = static_cast<int>(random() % 40) - 5;
        std::vector<uint8_t> a(static_cast<size_t>(width) * height * 4);
        for (uint8_t& byte : a) byte = static_cast<uint8_t>(random());
        std::vector<uint8_t> b = a;
        const int changes = static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            const size_t at = random() % b.size();
            // Adds -30 to 30 and wraps at a byte: 250 + 20 is stored as 14, a delta of 236. Zero
            // changes and repeated positions occur too, so equal pictures are covered.
            b[at] = static_cast<uint8_t>(b[at] + static_cast<int>(random() % 61) - 30);
        }
        // Hands the pictures to core directly, without the render command. The hashes are plain
        // labels that the result must return as they are, and each round replaces the previous a
        // and b.
        core.note_rendered("a", "ha", a.data(), width, height);
        core.note_rendered("b", "hb", b.data(), width, height);

        const int clamped = std::clamp(tolerance, 0, 255);
        int64_t differing = 0;
        int max_delta = 0;
        // The box starts inside out, past the far edges and before the near ones, so the first
        // differing pixel sets all four sides.
        int min_x = width, min_y = height, max_x = -1, max_y = -1;
        std::vector<uint8_t> highlight(b.size());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const size_t p = (static_cast<size_t>(y) * width + x) * 4;
                int delta = 0;
                // A pixel's delta is its largest channel delta, alpha included. The bytes are
                // promoted to int, so the subtraction can go negative before abs.
                for (int c = 0; c < 4; ++c) delta = std::max(delta, std::abs(a[p + c] - b[p + c]));
                max_delta = std::max(max_delta, delta);
                const bool differs = delta > clamped;
                for (int c = 0; c < 3; ++c) {
                    highlight[p + c] =
                        differs ? (c == 0 ? 255 : 0) : static_cast<uint8_t>((b[p + c] + 255) / 2);
                }
                highlight[p + 3] = 255;
                // Comes after max_delta is updated, because deltas within the tolerance still
                // count toward the reported maximum.
                if (!differs) continue;
                ++differing;
                min_x = std::min(min_x, x);
                min_y = std::min(min_y, y);
                max_x = std::max(max_x, x);
                max_y = std::max(max_y, y);
            }
        }
        // Members are set in the order the reply writes them, since the two are compared as dumped
        // text.
        JsonValue expected = JsonValue::object();
        expected.set("a", "ha");
        expected.set("b", "hb");
        expected.set("width", width);
        expected.set("height", height);
        expected.set("differing", differing);
        expected.set("fraction", static_cast<double>(differing) / (width * height));
        expected.set("max_channel_delta", max_delta);
        expected.set("tolerance", clamped);
        // The box edges are inclusive, hence the + 1: columns 2 to 4 give a width of 3. With no
        // differing pixel the sides would be meaningless, so bbox is null instead.
        if (differing > 0) {
            expected.set("bbox",
                         json_from_text("{\"x\":" + std::to_string(min_x) +
                                        ",\"y\":" + std::to_string(min_y) +
                                        ",\"w\":" + std::to_string(max_x - min_x + 1) +
                                        ",\"h\":" + std::to_string(max_y - min_y + 1) + "}"));
        } else {
            expected.set("bbox", JsonValue());
        }
        expected.set("out", root + "/r.png");
        expected.set("encoder", "host");

        // The raw tolerance is sent while the expected result holds the clamped one, which tests
        // core's own clamping.
        const Response response =
            core.execute("check diff a b --out r.png --tolerance " + std::to_string(tolerance));
        ASSERT_TRUE(response.ok) << response.message;
        ASSERT_EQ(response.result.dump(), expected.dump()) << "round " << round;
        // The host's list grows by one picture per round, so the last entry belongs to this one.
        ASSERT_EQ(host.written_pngs().back().rgba, highlight) << "round " << round;
    }
}

}  // namespace
}  // namespace agentdrive
