#pragma once

// The one check every refused load goes through: the caller's document is left exactly as it
// was, its revision, journal and caches included.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "document_file_test_support.h"
#include "engine/brush_settings.h"
#include "persist/document_file.h"

namespace tarnwick::persist_test {

// A document with content, a raised revision and filled caches, to be offered to a load.
inline Document document_offered_to_a_load() {
    Document document(64.0, 0.5, 4096);
    document.layers.push_back(Layer{3, "Ink", true, 0.8, 1});
    document.layer_order.push_back(3);
    EXPECT_GT(draw_live(document, wave(30, 5.0, 5.0), brush_preset(1), {0.1, 0.2, 0.3}, 3), 0);
    document.revision = 4242;
    document.lru_clock = 17;
    document.tile_lru[TileKey{1, 2}] = 9;
    return document;
}

inline void expect_load_refused(const std::vector<uint8_t>& bytes) {
    Document document = document_offered_to_a_load();
    const Document before = document;
    EXPECT_FALSE(read_document_bytes(bytes, &document));
    expect_same_file_content(before, document);
    EXPECT_EQ(document.revision, before.revision);
    EXPECT_EQ(document.journal, before.journal);
    EXPECT_EQ(document.journal_cursor, before.journal_cursor);
    EXPECT_EQ(document.lru_clock, before.lru_clock);
    EXPECT_EQ(document.tile_lru, before.tile_lru);
    EXPECT_EQ(document.dirty_tiles, before.dirty_tiles);
    EXPECT_EQ(document.cell_grid.cells.size(), before.cell_grid.cells.size());
    EXPECT_EQ(document.full_invalidation, before.full_invalidation);
}

// One row of a chunk table: how the row changes a minimal file, whether that file loads, and
// what the loaded document must hold. Rows that must not load go through expect_load_refused.
struct FileCase {
    const char* name;
    std::function<void(MinimalFile&)> change;
    bool loads;
    std::function<void(const Document&)> check;  // run when the file loads; may be empty
};

inline void run_file_cases(const std::vector<FileCase>& cases) {
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        MinimalFile file;
        c.change(file);
        const std::vector<uint8_t> bytes = file.build();
        if (!c.loads) {
            expect_load_refused(bytes);
            continue;
        }
        Document document;
        ASSERT_TRUE(read_document_bytes(bytes, &document));
        if (c.check) c.check(document);
    }
}

}  // namespace tarnwick::persist_test
