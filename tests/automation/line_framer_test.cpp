#include "automation/line_framer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace agentdrive {
namespace {

// Events as text: "L:<line>" for a line, "T:<length>" for a refusal.
std::vector<std::string> drain(LineFramer& framer) {
    std::vector<std::string> events;
    while (auto event = framer.next()) {
        if (event->kind == LineFramer::Event::Kind::line) {
            events.push_back("L:" + event->line);
        } else {
            events.push_back("T:" + std::to_string(event->length));
        }
    }
    return events;
}

std::vector<std::string> feed_whole(uint64_t max_line, const std::string& stream) {
    LineFramer framer(max_line);
    framer.append(stream);
    return drain(framer);
}

TEST(LineFramerTest, Table) {
    using Events = std::vector<std::string>;
    struct Case {
        std::string stream;
        Events events;
        size_t left;  // bytes still buffered afterwards
    };
    const std::vector<Case> cases = {
        {"a\nb\n", {"L:a", "L:b"}, 0},
        {"a\r\n", {"L:a"}, 0},
        {"a\r\r\n", {"L:a\r"}, 0},
        {"\n\r\n", {"L:", "L:"}, 0},
        {"abc", {}, 3},
        {"abc\ndef", {"L:abc"}, 3},
        {std::string("a\0b\n", 4), {std::string("L:a\0b", 5)}, 0},
        {"12345678\n", {"L:12345678"}, 0},
        {"1234567\r\n", {"L:1234567"}, 0},
        {"12345678\r\n", {"T:9"}, 10},
        {"123456789\n", {"T:9"}, 10},
        {"12345678", {}, 8},
        {"123456789", {"T:9"}, 9},
        {"ok\n123456789\nlater\n", {"L:ok", "T:9"}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.stream));
        LineFramer framer(8);
        framer.append(c.stream);
        EXPECT_EQ(drain(framer), c.events);
        EXPECT_EQ(framer.buffered(), c.left);
        // Nothing more comes out after a refusal until a reset.
        framer.append("more\n");
        if (!c.events.empty() && c.events.back()[0] == 'T') {
            EXPECT_TRUE(drain(framer).empty());
        }
        framer.reset();
        EXPECT_EQ(framer.buffered(), 0u);
        framer.append("x\r\n");
        EXPECT_EQ(drain(framer), Events{"L:x"});
    }
}

// Feeding any stream in arbitrary pieces gives the same lines and a refusal
// at the same point as feeding it whole; only the refused length may differ,
// being the buffer's length when the refusal is noticed.
TEST(LineFramerTest, PiecesGiveWhatTheWholeGives) {
    std::mt19937 random(0x1f);
    const char alphabet[] = {'a', 'b', '\r', '\n', 'x', ' '};
    constexpr uint64_t max_line = 16;
    for (int round = 0; round < 3000; ++round) {
        std::string stream(random() % 80, '\0');
        for (char& c : stream) {
            // Long runs without a line feed now and then.
            c = random() % 5 == 0 ? '\n' : alphabet[random() % std::size(alphabet)];
            if (round % 3 == 0 && c == '\n' && random() % 4) c = 'y';
        }
        const std::vector<std::string> whole = feed_whole(max_line, stream);

        LineFramer framer(max_line);
        std::vector<std::string> pieces;
        for (size_t at = 0; at < stream.size();) {
            const size_t length = std::min<size_t>(1 + random() % 7, stream.size() - at);
            framer.append(std::string_view(stream).substr(at, length));
            at += length;
            for (std::string& event : drain(framer)) pieces.push_back(std::move(event));
        }
        SCOPED_TRACE(::testing::PrintToString(stream));
        ASSERT_EQ(pieces.size(), whole.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            if (whole[i][0] == 'T') {
                EXPECT_EQ(pieces[i][0], 'T');
                EXPECT_EQ(i + 1, whole.size());
                EXPECT_GT(std::stoull(pieces[i].substr(2)), max_line);
            } else {
                EXPECT_EQ(pieces[i], whole[i]);
            }
        }
    }
}

TEST(LineFramerTest, LongStreamsInBlocks) {
    // A megabyte line arriving in 4096-byte blocks, then a short one.
    LineFramer framer(1048576);
    const std::string line(1048576, 'q');
    for (size_t at = 0; at < line.size(); at += 4096) {
        framer.append(std::string_view(line).substr(at, 4096));
        EXPECT_FALSE(framer.next());
    }
    framer.append("\r\nshort\n");
    auto event = framer.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, LineFramer::Event::Kind::too_long);
    EXPECT_EQ(event->length, 1048577u);

    framer.reset();
    framer.append(line.substr(1));
    framer.append("\r\nshort\n");
    event = framer.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->line.size(), 1048575u);
    event = framer.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->line, "short");
}

}  // namespace
}  // namespace agentdrive
