#pragma once

// Brush tips from pictures: the one accepted picture format, uncompressed 24- or 32-bit BMP,
// turned into RGBA, into coverage by a channel mode, into the 8-bit grey copy a brush keeps so
// that its tip can be rebuilt without the file, and into tips. Nothing here writes a file.
//
// Every reader takes either a path (a UTF-8 byte string) or the file's bytes. The 54-byte header
// is read and checked first, so a file that will be refused costs no memory for its pixels, and
// rows are converted as they are read. Every function reports failure, including running out of
// memory, by returning false with its outputs untouched.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/brush_tips.h"
#include "render/sdf_tip.h"

namespace tarnwick {

// Coverage of one pixel by a channel mode of SdfTipBuildOptions, clamped to [0, 1]: alpha / 255,
// the mean of R / 255, G / 255 and B / 255, or one minus that mean for any other mode.
double bmp_pixel_coverage(uint8_t r, uint8_t g, uint8_t b, uint8_t a, int32_t channel_mode);

// The grey byte of a coverage value: int(coverage * 255 + 0.5) of the value clamped to [0, 1].
uint8_t coverage_byte(double coverage);

// The picture as width x height x 4 bytes R, G, B, A, top row first (A = 255 for 24-bit files);
// `height` receives the number of rows whatever their order in the file.
bool load_bmp_rgba(const std::string& path, int32_t* width, int32_t* height,
                   std::vector<uint8_t>* rgba);
bool load_bmp_rgba(std::span<const uint8_t> file, int32_t* width, int32_t* height,
                   std::vector<uint8_t>* rgba);

// Builds a tip from the picture's coverage under the options' channel mode, unrounded. Refused
// for a file that is not an accepted BMP, sides beyond the options' maximum side or the tip limit
// (checked from the header, before any pixel is read), and a threshold that leaves no ink.
bool build_sdf_tip_from_bmp(const std::string& path, const SdfTipBuildOptions& options,
                            SdfBrushTip* tip);
bool build_sdf_tip_from_bmp(std::span<const uint8_t> file, const SdfTipBuildOptions& options,
                            SdfBrushTip* tip);

// The grey copy: one coverage_byte per pixel, top row first.
bool load_bmp_as_gray8(const std::string& path, int32_t channel_mode, int32_t* width,
                       int32_t* height, std::vector<uint8_t>* gray);
bool load_bmp_as_gray8(std::span<const uint8_t> file, int32_t channel_mode, int32_t* width,
                       int32_t* height, std::vector<uint8_t>* gray);

// Builds a tip from a grey copy (coverage = byte / 255); the first width x height of `length`
// bytes are used. Refused for null bytes, fewer bytes than that, the builder's refusals, and a
// threshold that leaves no ink.
bool build_sdf_tip_from_gray8(int32_t width, int32_t height, const uint8_t* bytes, uint64_t length,
                              const SdfTipBuildOptions& options, SdfBrushTip* tip);

}  // namespace tarnwick
