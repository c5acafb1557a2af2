/*
 * Checks how a document takes in brush tips, a paper image and document brushes, and that refused
 * input leaves the stored data as it was. Tips built by make_tip pass through Document::add_tip,
 * which hands out an id and files the tip in document.tips; some tests write that map or
 * next_tip_id directly to reach states a loaded file could bring. The paper image tests share a
 * fixture with a fresh document for each test and a byte pattern that shows misplaced data.
 * Brushes go through put_document_brush, where the two-part hash decides between overwriting and
 * appending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "engine/brush_tips.h"
#include "engine/document.h"

namespace tarnwick {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// NaN compares false with everything, so a bounds check written as min >= max would let it
// through; the NaN case below needs a test for finite values.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Builds a tip that passes is_valid when both sides are positive. Otherwise the grid stays empty
// and the tip is invalid. The first cell can be given its own value to tell one tip from another.
SdfBrushTip make_tip(int32_t width, int32_t height, float first_distance = 0.0f) {
    SdfBrushTip tip;
    tip.width = width;
    tip.height = height;
    tip.min_distance = -1.0f;
    tip.max_distance = 1.0f;
    // The check must come before the casts: a negative side turned into size_t would ask for a
    // huge grid, and distances[0] needs at least one cell.
    if (width > 0 && height > 0) {
        tip.distances.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.5f);
        tip.distances[0] = first_distance;
    }
    tip.profile = {1.0f, 0.5f, 0.0f};
    return tip;
}

// Records the ids in the order the visitor is called, so the result shows both which tips were
// visited and in what sequence. A null document is passed straight on to for_each_tip.
std::vector<int32_t> visited_ids(const Document* document) {
    std::vector<int32_t> ids;
    Document::for_each_tip(document, [&ids](int32_t id, const SdfBrushTip&) { ids.push_back(id); });
    return ids;
}

TEST(SdfBrushTip, ValidityNeedsAConsistentGridAProfileAndAFiniteRange) {
    struct Case {
        const char* name;
        SdfBrushTip tip;
        bool valid;
    };
    // The tip is taken by value, so each case changes its own copy and the shared good tip stays
    // valid for the next one.
    auto with = [](SdfBrushTip tip, auto change) {
        change(tip);
        return tip;
    };
    const SdfBrushTip good = make_tip(4, 4);
    // A 4 x 4 grid needs exactly 16 distances, so 15 and 17 test the count from both sides. The
    // cases made from the good tip break one thing at a time, which ties a failure to one rule.
    const Case cases[] = {
        {"4 x 4 with 16 distances", good, true},
        {"1 x 1", make_tip(1, 1), true},
        {"default tip", SdfBrushTip{}, false},
        {"15 distances for 4 x 4", with(good, [](SdfBrushTip& t) { t.distances.pop_back(); }),
         false},
        {"17 distances for 4 x 4", with(good, [](SdfBrushTip& t) { t.distances.push_back(0); }),
         false},
        {"zero width", with(good, [](SdfBrushTip& t) { t.width = 0; }), false},
        {"negative height", with(good, [](SdfBrushTip& t) { t.height = -4; }), false},
        {"empty profile", with(good, [](SdfBrushTip& t) { t.profile.clear(); }), false},
        {"equal bounds", with(good, [](SdfBrushTip& t) { t.max_distance = t.min_distance; }),
         false},
        {"reversed bounds",
         with(good, [](SdfBrushTip& t) { std::swap(t.min_distance, t.max_distance); }), false},
        {"infinite maximum", with(good, [](SdfBrushTip& t) { t.max_distance = kInf; }), false},
        {"infinite minimum", with(good, [](SdfBrushTip& t) { t.min_distance = -kInf; }), false},
        {"NaN minimum", with(good, [](SdfBrushTip& t) { t.min_distance = kNaN; }), false},
        // 65536 x 65536 wraps to 0 in 32 bits, which would match the empty grid.
        {"grid size overflowing 32 bits",
         with(SdfBrushTip{},
              [](SdfBrushTip& t) {
                  // The profile and the maximum are filled in as well, so that the refusal does
                  // not come from an empty profile.
                  t.width = 65536;
                  t.height = 65536;
                  t.max_distance = 1;
                  t.profile = {1};
              }),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.tip.is_valid(), c.valid);
    }
}

TEST(SdfTipMap, IndexingANewIdInsertsAnInvalidTipAndEmplaceKeepsTheOld) {
    SdfTipMap tips;
    // Indexing with an unknown id inserts a default tip, so even this read leaves an entry behind.
    // Code that just wants to look should use find or at.
    EXPECT_FALSE(tips[7].is_valid());
    EXPECT_EQ(tips.size(), 1u);

    const auto [position, inserted] = tips.try_emplace(7, make_tip(2, 2));
    EXPECT_FALSE(inserted);
    // Width 0 belongs to the default tip made by the indexing above: try_emplace saw id 7 as taken
    // and dropped the 2 x 2 tip.
    EXPECT_EQ(position->second.width, 0);
}

TEST(DocumentTips, AddTipGivesGrowingIdsAndStoresACopy) {
    Document document;
    // The first distance differs from the 0.5 in the other cells, so a grid stored in another
    // order would not compare equal.
    const SdfBrushTip tip = make_tip(3, 2, -0.25f);
    EXPECT_EQ(Document::add_tip(&document, tip), 1);
    EXPECT_EQ(Document::add_tip(&document, make_tip(1, 1)), 2);
    EXPECT_EQ(document.next_tip_id, 3);

    const SdfBrushTip& stored = document.tips.at(1);
    EXPECT_EQ(stored.width, 3);
    EXPECT_EQ(stored.height, 2);
    EXPECT_EQ(stored.min_distance, -1.0f);
    EXPECT_EQ(stored.max_distance, 1.0f);
    EXPECT_EQ(stored.distances, tip.distances);
    EXPECT_EQ(stored.profile, tip.profile);

    // 0 reports failure for a null document just as it does for a refused tip, which is why real
    // ids start at 1.
    EXPECT_EQ(Document::add_tip(nullptr, tip), 0);
}

TEST(DocumentTips, ARefusedTipKeepsItsIdFree) {
    Document document;
    ASSERT_EQ(Document::add_tip(&document, make_tip(2, 2)), 1);
    SdfBrushTip short_grid = make_tip(4, 4);
    short_grid.distances.resize(15);
    // Read after the first successful add, so the comparison below covers the refused call alone.
    const uint64_t revision = document.revision;

    EXPECT_EQ(Document::add_tip(&document, short_grid), 0);
    EXPECT_EQ(document.next_tip_id, 2);
    EXPECT_EQ(document.tips.size(), 1u);
    EXPECT_EQ(document.revision, revision);

    // The id the refused tip would have had is given to the next good one, so refusals leave no
    // gaps.
    EXPECT_EQ(Document::add_tip(&document, make_tip(4, 4)), 2);
}

TEST(DocumentTips, AddTipNeverOverwritesATipReadFromAFile) {
    // A file may carry tips at or above its stored next id; the new tip goes past them.
    Document document;
    document.tips.emplace(1, make_tip(1, 1));
    document.tips.emplace(4, make_tip(2, 2));
    document.next_tip_id = 2;
    // Id 2 is free, yet the tip gets 5, one past the largest stored id 4. Gaps such as 2 and 3 are
    // not filled.
    EXPECT_EQ(Document::add_tip(&document, make_tip(3, 3)), 5);
    EXPECT_EQ(document.tips.at(4).width, 2);
    EXPECT_EQ(document.next_tip_id, 6);

    // A next id below 1 would make a stored tip look refused.
    Document zero_next;
    zero_next.next_tip_id = -7;
    EXPECT_EQ(Document::add_tip(&zero_next, make_tip(1, 1)), 1);
    EXPECT_EQ(zero_next.next_tip_id, 2);
}

TEST(DocumentTips, AddTipRefusesWhenIdsRunOut) {
    // The counter holds the id after the last one given, so the largest int32 can't be handed out:
    // no counter value would follow it.
    constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
    Document document;
    document.next_tip_id = kLargest - 1;
    EXPECT_EQ(Document::add_tip(&document, make_tip(1, 1)), kLargest - 1);
    EXPECT_EQ(document.next_tip_id, kLargest);
    EXPECT_EQ(Document::add_tip(&document, make_tip(1, 1)), 0);
    EXPECT_EQ(document.next_tip_id, kLargest);
    EXPECT_EQ(document.tips.size(), 1u);

    Document full;
    // Here the counter is still at its default, but going one past the stored id would overflow
    // int32. The add is refused and the stored tip stays.
    full.tips.emplace(kLargest, make_tip(1, 1));
    EXPECT_EQ(Document::add_tip(&full, make_tip(2, 2)), 0);
    EXPECT_EQ(full.tips.at(kLargest).width, 1);
}

TEST(DocumentTips, VisitingGoesInAscendingIdOrder) {
    Document document;
    // The ids go in out of order, and each tip's width equals its id, so the second walk can check
    // the order through the tips themselves.
    for (int32_t id : {5, 1, 2}) document.tips.emplace(id, make_tip(id, 1));
    EXPECT_EQ(visited_ids(&document), (std::vector<int32_t>{1, 2, 5}));

    std::vector<int32_t> widths;
    for_each_sdf_tip(document.tips,
                     [&widths](int32_t, const SdfBrushTip& tip) { widths.push_back(tip.width); });
    EXPECT_EQ(widths, (std::vector<int32_t>{1, 2, 5}));

    EXPECT_TRUE(visited_ids(nullptr).empty());
    Document::for_each_tip(&document, TipVisitor{});  // an empty visitor is ignored
    for_each_sdf_tip(document.tips, TipVisitor{});
}

class PaperImageTest : public ::testing::Test {
protected:
    // Pixels with distinct bytes, two spare bytes at the end.
    static std::vector<uint8_t> pixels(int32_t width, int32_t height) {
        // The cast makes the product size_t before it can overflow int32. A 3 x 2 image gives 3 *
        // 2 * 4 + 2 = 26 bytes.
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4 + 2);
        // Because 7 is odd, the pattern repeats only after 256 bytes, so a small image shifted by
        // a few bytes would not match.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        return bytes;
    }

    Document document;
};

TEST_F(PaperImageTest, StoresTheImageAndTurnsThePaperImageOn) {
    const std::vector<uint8_t> bytes = pixels(3, 2);
    const uint64_t revision = document.revision;
    ASSERT_TRUE(Document::set_paper_image(&document, 3, 2, bytes.data(), bytes.size()));
    ASSERT_NE(document.paper_image, nullptr);
    EXPECT_EQ(document.paper_image->width, 3);
    EXPECT_EQ(document.paper_image->height, 2);
    // The call is told of 26 bytes but keeps the 24 that 3 x 2 pixels need; the spare two must not
    // end up in the image.
    EXPECT_EQ(document.paper_image->rgba, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24));
    EXPECT_TRUE(document.paper.use_image);
    // Setting the image changes neither the revision nor the dirty areas, so a caller can't rely
    // on them to learn that the paper is new.
    EXPECT_EQ(document.revision, revision);
    EXPECT_TRUE(document.dirty_rects.empty());
    EXPECT_FALSE(document.full_invalidation);
}

TEST_F(PaperImageTest, AHolderKeepsTheImageItTook) {
    const std::vector<uint8_t> first = pixels(1, 1);
    ASSERT_TRUE(Document::set_paper_image(&document, 1, 1, first.data(), 4));
    // A second set_paper_image must put a new object in place instead of writing into this one, or
    // a holder would see its pixels change during use.
    const std::shared_ptr<const Document::PaperImage> held = document.paper_image;

    const std::vector<uint8_t> second(2 * 2 * 4, 0xEE);
    ASSERT_TRUE(Document::set_paper_image(&document, 2, 2, second.data(), second.size()));
    EXPECT_EQ(held->width, 1);
    EXPECT_EQ(held->rgba, std::vector<uint8_t>(first.begin(), first.begin() + 4));
    EXPECT_EQ(document.paper_image->width, 2);
}

TEST_F(PaperImageTest, RefusalsLeaveTheDocumentUnchanged) {
    const std::vector<uint8_t> small = pixels(2, 2);
    ASSERT_TRUE(Document::set_paper_image(&document, 2, 2, small.data(), small.size()));
    document.paper.use_image = false;  // so that a refusal setting it would show
    // Comparing this pointer later shows that the very same object stays in place, not just an
    // equal image.
    const std::shared_ptr<const Document::PaperImage> before = document.paper_image;

    // Sizes past the limits are refused before any byte is read, so the small buffer serves as
    // the pixels of every case.
    constexpr uint64_t kPlenty = std::numeric_limits<uint64_t>::max();
    struct Case {
        const char* name;
        int32_t width, height;
        const uint8_t* data;
        uint64_t available;
    };
    // With kPlenty available, a case can't be refused for a lack of bytes. 2 x 2 pixels need 16,
    // so 15 is one short. 16384 x 8193 x 4 is 536,936,448 bytes, 65,536 above 512 MiB.
    const Case cases[] = {
        {"zero width", 0, 2, small.data(), kPlenty},
        {"negative height", 2, -1, small.data(), kPlenty},
        {"no data", 2, 2, nullptr, kPlenty},
        {"one byte short", 2, 2, small.data(), 15},
        {"no bytes", 1, 1, small.data(), 0},
        {"16385 wide", 16385, 1, small.data(), kPlenty},
        {"16385 high", 1, 16385, small.data(), kPlenty},
        {"16384 x 8193 is over 512 MiB", 16384, 8193, small.data(), kPlenty},
        {"largest int32 sides", std::numeric_limits<int32_t>::max(),
         std::numeric_limits<int32_t>::max(), small.data(), kPlenty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Document::set_paper_image(&document, c.width, c.height, c.data, c.available));
        EXPECT_EQ(document.paper_image, before);
        EXPECT_FALSE(document.paper.use_image);
    }
    EXPECT_FALSE(Document::set_paper_image(nullptr, 2, 2, small.data(), small.size()));
}

TEST_F(PaperImageTest, SizeLimitsAreInclusive) {
    struct Case {
        int32_t width, height;
        bool allowed;
    };
    // Two limits work side by side. 16385 x 1 is small but has too long a side, while 16384 x 8193
    // has allowed sides and too many bytes. 16384 x 8192 x 4 is exactly 512 MiB and passes.
    const Case cases[] = {
        {1, 1, true},
        {16384, 8192, true},
        {8192, 16384, true},
        {16384, 1, true},
        {16384, 8193, false},
        {8193, 16384, false},
        {16385, 1, false},
        {1, 16385, false},
        {0, 1, false},
        {1, -1, false},
        {std::numeric_limits<int32_t>::max(), 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Document::paper_image_size_allowed(c.width, c.height), c.allowed)
            << c.width << " x " << c.height;
    }

    // The largest side itself is stored (an image of exactly 512 MiB is too slow to copy here).
    const std::vector<uint8_t> row = pixels(16384, 1);
    ASSERT_TRUE(Document::set_paper_image(&document, 16384, 1, row.data(), row.size()));
    EXPECT_EQ(document.paper_image->rgba.size(), 16384u * 4);
}

// Tip id 1 is the smallest that is accepted. The document in these tests holds no tips, so a brush
// may name a tip that is not stored.
Document::DocumentBrush make_brush(uint64_t low, uint64_t high, const char* name) {
    Document::DocumentBrush brush;
    brush.tip_id = 1;
    brush.brush_hash = {low, high};
    brush.name = name;
    return brush;
}

TEST(DocumentBrushes, TheSameHashOverwritesEveryField) {
    Document document;
    ASSERT_TRUE(document.put_document_brush(make_brush(11, 22, "Ink")));
    // Same hash as the first brush and a new value in each other field set here, so a field missed
    // by the overwrite would keep its old value and show below.
    Document::DocumentBrush again = make_brush(11, 22, "Ink, renamed");
    again.tip_id = 3;
    again.brush_uid[0] = 0xAB;
    again.dynamics = {1, 2, 3};
    again.source = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 200};
    again.value_a = 9;
    again.value_b = 0.25;
    ASSERT_TRUE(document.put_document_brush(again));

    ASSERT_EQ(document.document_brushes.size(), 1u);
    const Document::DocumentBrush& stored = document.document_brushes[0];
    EXPECT_EQ(stored.name, "Ink, renamed");
    EXPECT_EQ(stored.tip_id, 3);
    EXPECT_EQ(stored.brush_uid[0], 0xAB);
    EXPECT_EQ(stored.dynamics, again.dynamics);
    EXPECT_EQ(stored.source, again.source);
    EXPECT_EQ(stored.value_a, 9);
    EXPECT_EQ(stored.value_b, 0.25);
}

TEST(DocumentBrushes, HashesDifferingInOneHalfAreDifferentBrushes) {
    Document document;
    // The first two share the low half and the first and third the high half, so comparing one
    // half alone would merge a pair.
    ASSERT_TRUE(document.put_document_brush(make_brush(11, 22, "a")));
    ASSERT_TRUE(document.put_document_brush(make_brush(11, 23, "b")));
    ASSERT_TRUE(document.put_document_brush(make_brush(12, 22, "c")));
    ASSERT_EQ(document.document_brushes.size(), 3u);
    EXPECT_EQ(document.document_brushes[2].name, "c");
}

TEST(DocumentBrushes, ABrushWithoutATipIsRefused) {
    Document document;
    ASSERT_TRUE(document.put_document_brush(make_brush(1, 1, "kept")));
    for (int32_t tip_id : {0, -1}) {
        // The refused brush carries the hash of the stored one, so the tip id has to be checked
        // before the overwrite; otherwise "kept" would be lost.
        Document::DocumentBrush brush = make_brush(1, 1, "refused");
        brush.tip_id = tip_id;
        EXPECT_FALSE(document.put_document_brush(brush)) << tip_id;
    }
    ASSERT_EQ(document.document_brushes.size(), 1u);
    EXPECT_EQ(document.document_brushes[0].name, "kept");
}

}  // namespace
}  // namespace tarnwick
