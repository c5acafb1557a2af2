// The brush-tip BMP reader. An accepted picture gives width x height x 4 bytes; the grey copy of
// every channel mode agrees with the RGBA picture pixel for pixel (they share a decoder but
// convert separately); a tip is built only from an accepted picture within the options' maximum
// side, has the picture's size and is valid. The maximum side is kept small so that building
// tips stays cheap per input.

#include <span>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "render/brush_tip_bitmap.h"
#include "render/sdf_tip.h"

DRAWMERE_FUZZ_TARGET(bmp) {
    using drawmere_fuzz::require;
    const std::span<const uint8_t> file(data, size);

    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;
    const bool loaded = tarnwick::load_bmp_rgba(file, &width, &height, &rgba);
    if (loaded) {
        require(width > 0 && height > 0, "an accepted BMP has positive sides");
        require(rgba.size() == static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4,
                "an accepted BMP gives width x height x 4 bytes");
    }

    for (const int32_t mode : {tarnwick::channel_mode_alpha, tarnwick::channel_mode_ink,
                               tarnwick::channel_mode_brightness}) {
        int32_t gray_width = 0;
        int32_t gray_height = 0;
        std::vector<uint8_t> gray;
        const bool gray_loaded =
            tarnwick::load_bmp_as_gray8(file, mode, &gray_width, &gray_height, &gray);
        require(gray_loaded == loaded, "the grey copy and the RGBA picture accept the same files");
        if (!gray_loaded) continue;
        require(gray_width == width && gray_height == height,
                "the grey copy has the picture's size");
        require(gray.size() * 4 == rgba.size(), "the grey copy has one byte per pixel");
        for (size_t i = 0; i < gray.size(); ++i) {
            const uint8_t* pixel = &rgba[i * 4];
            const uint8_t expected = tarnwick::coverage_byte(
                tarnwick::bmp_pixel_coverage(pixel[0], pixel[1], pixel[2], pixel[3], mode));
            require(gray[i] == expected, "each grey byte is the coverage of its RGBA pixel");
        }
    }

    tarnwick::SdfTipBuildOptions options;
    options.max_side = 64;
    options.profile_size = 16;
    tarnwick::SdfBrushTip tip;
    if (tarnwick::build_sdf_tip_from_bmp(file, options, &tip)) {
        require(loaded && width <= options.max_side && height <= options.max_side,
                "a tip is built only from an accepted picture within the maximum side");
        require(tip.width == width && tip.height == height && tip.is_valid(),
                "a tip built from a picture is valid and has its size");
    }
    return 0;
}
