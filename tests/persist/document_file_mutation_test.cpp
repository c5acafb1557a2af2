// Seeded mutations of real files: whatever the bytes, a load either fails or gives a document
// that saves to a file which loads again and saves to the same bytes. Run under the sanitizers,
// this is also the check that no input reads out of bounds or allocates without limit.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "persist/document_file.h"

namespace tarnwick {
namespace {

struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
};

std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One to four changes: a byte replaced, set to 0 or 0xFF, a little-endian word set to an edge
// value, or the file cut short.
std::vector<uint8_t> mutate(std::vector<uint8_t> bytes, Random& random) {
    const uint32_t changes = 1 + random.below(4);
    for (uint32_t c = 0; c < changes && !bytes.empty(); ++c) {
        const size_t at = random.below(static_cast<uint32_t>(bytes.size()));
        switch (random.below(5)) {
            case 0:
                bytes[at] = static_cast<uint8_t>(random.next());
                break;
            case 1:
                bytes[at] = 0;
                break;
            case 2:
                bytes[at] = 0xFF;
                break;
            case 3: {
                static const uint32_t edges[] = {0,          1,          2,    0x7FFFFFFF,
                                                 0x80000000, 0xFFFFFFFF, 65536};
                const uint32_t value = edges[random.below(std::size(edges))];
                for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
                    bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
                }
                break;
            }
            default:
                bytes.resize(at);
                break;
        }
    }
    return bytes;
}

TEST(DocumentFileMutationTest, LoadedDocumentsSaveFilesThatLoadAgain) {
    const std::filesystem::path archive =
        std::filesystem::path(DRAWMERE_TEST_DATA_DIR) / "format-archive";
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(archive)) {
        seeds.push_back(read_bytes(entry.path()));
    }
    ASSERT_FALSE(seeds.empty());
    Random random{20240601};
    int loaded_count = 0;
    for (int round = 0; round < 10000; ++round) {
        const std::vector<uint8_t>& seed = seeds[random.below(static_cast<uint32_t>(seeds.size()))];
        const std::vector<uint8_t> bytes = mutate(seed, random);
        Document document;
        if (!read_document_bytes(bytes, &document)) continue;
        ++loaded_count;
        const std::vector<uint8_t> saved = write_document_bytes(document);
        Document again;
        ASSERT_TRUE(read_document_bytes(saved, &again)) << "round " << round;
        ASSERT_EQ(write_document_bytes(again), saved) << "round " << round;
    }
    // Most mutations land in doubles and names, which load.
    EXPECT_GT(loaded_count, 2500);
}

}  // namespace
}  // namespace tarnwick
