// check png, check same, check differs and check diff: assertions on the
// pictures rendered since the core was created, by their recorded MD5 pixel
// hashes and by their kept pixels. No image file is ever read back.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "automation/agent_core.h"
#include "automation/c_number.h"
#include "automation/png_writer.h"

namespace agentdrive {

namespace {

struct DiffCounts {
    int64_t differing = 0;
    int max_delta = 0;
    // Bounding box of the differing pixels; empty while max_x < 0.
    int32_t min_x = 0;
    int32_t min_y = 0;
    int32_t max_x = -1;
    int32_t max_y = -1;
};

// The 4 bytes of a pixel as one word, in memory order.
inline uint32_t pixel_word(const uint8_t* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// One pass over two pictures of width x height R,G,B,A pixels, row by row.
// A pixel's delta is the largest of its four byte differences; it differs
// when the delta is above the tolerance, that is when one of its byte
// differences is. With `highlight` set, each pixel of b is written there too:
// differing ones pure red, the others washed halfway toward white, all opaque.
// Each step is a simple loop over a row's bytes or words, so that the
// compiler vectorises it; only rows with a differing pixel are searched for
// the box's left and right ends.
DiffCounts compare_pixels(const uint8_t* a, const uint8_t* b, int32_t width, int32_t height,
                          int tolerance, uint8_t* highlight) {
    DiffCounts counts;
    counts.min_x = width;
    counts.min_y = height;
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    const uint8_t limit = static_cast<uint8_t>(tolerance);
    // Per byte of the row: how far its difference is above the tolerance
    // (0 when not above); a pixel differs when its word here is not 0.
    std::vector<uint8_t> excess_row(row_bytes);
    uint8_t* excess = excess_row.data();
    static constexpr uint8_t red[4] = {255, 0, 0, 255};
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* pa = a + static_cast<size_t>(y) * row_bytes;
        const uint8_t* pb = b + static_cast<size_t>(y) * row_bytes;
        uint8_t row_max = 0;
        for (size_t i = 0; i < row_bytes; ++i) {
            const uint8_t d = static_cast<uint8_t>(pa[i] > pb[i] ? pa[i] - pb[i] : pb[i] - pa[i]);
            row_max = d > row_max ? d : row_max;
            excess[i] = static_cast<uint8_t>(d > limit ? d - limit : 0);
        }
        counts.max_delta = std::max<int>(counts.max_delta, row_max);
        if (row_max > limit) {
            int32_t row_differing = 0;
            for (int32_t x = 0; x < width; ++x) row_differing += pixel_word(excess + 4 * x) != 0;
            int32_t first = 0;
            while (pixel_word(excess + 4 * first) == 0) ++first;
            int32_t last = width - 1;
            while (pixel_word(excess + 4 * last) == 0) --last;
            counts.differing += row_differing;
            counts.min_x = std::min(counts.min_x, first);
            counts.max_x = std::max(counts.max_x, last);
            counts.min_y = std::min(counts.min_y, y);
            counts.max_y = y;
        }
        if (highlight) {
            uint8_t* out = highlight + static_cast<size_t>(y) * row_bytes;
            for (size_t i = 0; i < row_bytes; ++i) {
                // (v + 255) / 2 rounded down, in bytes.
                const uint8_t v = pb[i];
                out[i] = static_cast<uint8_t>(v + (static_cast<uint8_t>(255 - v) >> 1));
            }
            for (int32_t x = 0; x < width; ++x) {
                if (pixel_word(excess + 4 * x) != 0) std::memcpy(out + 4 * x, red, 4);
                out[4 * x + 3] = 255;
            }
        }
    }
    return counts;
}

}  // namespace

std::string AgentCore::write_png_with_fallback(const std::filesystem::path& path,
                                               const uint8_t* rgba, int32_t width, int32_t height) {
    if (path.empty()) return {};
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    const std::string text = path.string();
    if (host.write_png(text, rgba, width, height)) return "host";
    if (write_png_file(text, rgba, width, height)) return "core";
    return {};
}

Response AgentCore::cmd_check_png(const Command& command) {
    if (command.args.size() < 2) {
        return Response::error("usage", "usage: check png <file.png> <md5>");
    }
    const std::string& file = command.args[0];
    const std::string& wanted = command.args[1];
    const auto recorded = render_hashes.find(file);
    if (recorded == render_hashes.end()) {
        return Response::error("state",
                               "check png: " + file + " has not been rendered in this session");
    }
    // Exact: an upper-case copy of the right hash does not match.
    if (recorded->second != wanted) {
        return Response::error(
            "assert", "check png " + file + ": got " + recorded->second + ", want " + wanted);
    }
    JsonValue result = JsonValue::object();
    result.set("file", file);
    result.set("hash", recorded->second);
    return Response::success(std::move(result));
}

Response AgentCore::cmd_check_same_differs(const Command& command, bool want_same) {
    if (command.args.size() < 2) {
        return Response::error("usage", "usage: check same|differs <a.png> <b.png>");
    }
    const std::string& a = command.args[0];
    const std::string& b = command.args[1];
    const auto hash_a = render_hashes.find(a);
    const auto hash_b = render_hashes.find(b);
    if (hash_a == render_hashes.end() || hash_b == render_hashes.end()) {
        return Response::error("state",
                               "check: both files must have been rendered in this session");
    }
    const bool same = hash_a->second == hash_b->second;
    if (same != want_same) {
        return Response::error(
            "assert", want_same ? "check same: " + a + " vs " + b + " differ"
                                : "check differs: " + a + " vs " + b + " are pixel-identical");
    }
    // "a" and "b" hold the hashes, not the names.
    JsonValue result = JsonValue::object();
    result.set("a", hash_a->second);
    result.set("b", hash_b->second);
    result.set("same", same);
    return Response::success(std::move(result));
}

Response AgentCore::cmd_check_diff(const Command& command) {
    const char* usage =
        "usage: check diff <a.png> <b.png> [--tolerance t] [--max-pixels n] [--max-fraction f] "
        "[--out diff.png]";
    const std::vector<std::string> words = command.positionals();
    if (words.size() < 2) return Response::error("usage", usage);
    // A highlight path the system would cut short (a NUL in it) names another
    // file than the reply would: refused before anything is compared.
    const std::optional<std::string> out = command.option("--out");
    if (out && resolve_out_path(*out).empty()) return Response::error("usage", usage);
    const std::string& name_a = words[0];
    const std::string& name_b = words[1];
    const auto record_a = renders.find(name_a);
    const auto record_b = renders.find(name_b);
    const auto kept = [](const RenderRecord& record) {
        return record.width >= 0 && record.height >= 0 &&
               record.pixels.size() ==
                   static_cast<uint64_t>(record.width) * static_cast<uint64_t>(record.height) * 4;
    };
    if (record_a == renders.end() || record_b == renders.end() || !kept(record_a->second) ||
        !kept(record_b->second)) {
        if (render_hashes.count(name_a) && render_hashes.count(name_b)) {
            return Response::error(
                "state",
                "check diff: the host did not keep pixels for both renders (note_rendered without "
                "pixels, or they fell out of the pixel budget)");
        }
        return Response::error("state",
                               "check diff: both files must have been rendered in this session");
    }
    const RenderRecord& a = record_a->second;
    const RenderRecord& b = record_b->second;
    if (a.width != b.width || a.height != b.height) {
        return Response::error("assert", "check diff: sizes differ (" + std::to_string(a.width) +
                                             "x" + std::to_string(a.height) + " vs " +
                                             std::to_string(b.width) + "x" +
                                             std::to_string(b.height) + ")");
    }

    // Flag values read like atol, _atoi64 and atof in the C locale, without
    // overflow: a value that is not a number reads as 0.
    int tolerance = 0;
    if (const std::optional<std::string> text = command.option("--tolerance")) {
        tolerance = static_cast<int>(std::clamp<long>(c_atol(*text), 0, 255));
    }
    std::optional<int64_t> max_pixels;
    if (const std::optional<std::string> text = command.option("--max-pixels")) {
        max_pixels = c_atoi64(*text);
    }
    std::optional<double> max_fraction;
    if (const std::optional<std::string> text = command.option("--max-fraction")) {
        max_fraction = c_strtod(*text).value;
    }

    const int32_t width = a.width;
    const int32_t height = a.height;
    const uint64_t pixel_count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The highlight is only built when asked for; it is bounded like the
    // kept pixels it is made from.
    std::vector<uint8_t> highlight(out ? a.pixels.size() : 0);
    const DiffCounts counts = compare_pixels(a.pixels.data(), b.pixels.data(), width, height,
                                             tolerance, out ? highlight.data() : nullptr);
    const double fraction =
        pixel_count == 0 ? 0.0
                         : static_cast<double>(counts.differing) / static_cast<double>(pixel_count);

    JsonValue result = JsonValue::object();
    result.set("a", render_hashes[name_a]);
    result.set("b", render_hashes[name_b]);
    result.set("width", width);
    result.set("height", height);
    result.set("differing", counts.differing);
    result.set("fraction", fraction);
    result.set("max_channel_delta", counts.max_delta);
    result.set("tolerance", tolerance);
    if (counts.max_x >= 0) {
        JsonValue box = JsonValue::object();
        box.set("x", counts.min_x);
        box.set("y", counts.min_y);
        box.set("w", counts.max_x - counts.min_x + 1);
        box.set("h", counts.max_y - counts.min_y + 1);
        result.set("bbox", std::move(box));
    } else {
        result.set("bbox", JsonValue());
    }

    std::string suffix;
    if (out) {
        // Not recorded as a render: no check can examine the highlight.
        const std::filesystem::path path = resolve_out_path(*out);
        const std::string encoder = write_png_with_fallback(path, highlight.data(), width, height);
        if (!encoder.empty()) {
            result.set("out", path.string());
            result.set("encoder", encoder);
            suffix = ", highlight written";
        } else {
            result.set("out", JsonValue());
            result.set("out_error", "could not write " + path.string());
        }
    }

    if (max_pixels && counts.differing > *max_pixels) {
        return Response::error("assert", "check diff: " + std::to_string(counts.differing) +
                                             " pixels differ (max " + std::to_string(*max_pixels) +
                                             "), max channel delta " +
                                             std::to_string(counts.max_delta) + suffix);
    }
    if (max_fraction && fraction > *max_fraction) {
        return Response::error("assert", "check diff: " + format_json_number(fraction) +
                                             " of pixels differ (max " +
                                             format_json_number(*max_fraction) + "), " +
                                             std::to_string(counts.differing) + " pixels" + suffix);
    }
    return Response::success(std::move(result));
}

}  // namespace agentdrive
