#pragma once

// Pixel checks of the text tests: a 64-bit FNV-1a hash of a buffer, and a PNG of it written
// when a hash does not match, so the picture can be looked at. The PNG's image data is stored
// (uncompressed) deflate blocks, so no image library is needed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace text_test {

uint64_t fnv1a64(const std::vector<uint8_t>& bytes);

// Writes B, G, R, A rows of `width` x `height` pixels (stride width x 4) as an R, G, B, A PNG
// into the text tests' output folder (text_test_output under the working folder, made when
// missing) and returns the path.
std::filesystem::path write_bgra_png(const std::string& name, const std::vector<uint8_t>& bgra,
                                     int width, int height);

}  // namespace text_test
