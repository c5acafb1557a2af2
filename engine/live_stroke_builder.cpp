#include "engine/live_stroke_builder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "engine/dab_generator.h"

namespace tarnwick {
namespace {

// The conditioned form of one sample on its own, or nothing when its position is not finite.
std::optional<PointerSample> condition_one(const PointerSample& sample) {
    const std::vector<PointerSample> c = condition_samples(std::span(&sample, 1));
    if (c.empty()) return std::nullopt;
    return c.front();
}

// Number of segments between the stabiliser's current output points.
std::uint64_t segment_count(const StrokeStabilizer& stabilizer) {
    const std::size_t points = stabilizer.output().size();
    return points > 1 ? points - 1 : 0;
}

// Segments `first` to `end` - 1 of the current output, each a pair of consecutive points.
std::vector<StrokeSegment> output_segments(const StrokeStabilizer& stabilizer, std::uint64_t first,
                                           std::uint64_t end) {
    const std::vector<StrokePoint>& points = stabilizer.output();
    std::vector<StrokeSegment> segments;
    if (first >= end) return segments;
    segments.reserve(end - first);
    for (std::uint64_t i = first; i < end; ++i) segments.push_back({points[i], points[i + 1]});
    return segments;
}

// A stroke whose path has no dab yet still shows its first point, unless the brush has strands.
// Returns true when it substituted the single dab.
bool show_first_dab_if_empty(LiveStroke& live) {
    if (!live.dabs.empty() || !live.single_ok) return false;
    live.dabs.push_back(live.first_dab);
    live.open_dabs = 1;
    return true;
}

// With taper the width of every dab depends on the current path length, so all are rebuilt.
void rebuild_all(LiveStroke& live) {
    live.unchanged_prefix = 0;
    const std::uint64_t n = live.stabilizer.active() ? segment_count(live.stabilizer) : 0;
    const std::vector<StrokeSegment> segments = output_segments(live.stabilizer, 0, n);
    live.dabs =
        generate_dabs(segments, live.style, live.min_length, live.seed, 0, 0, &live.open_dabs);
    show_first_dab_if_empty(live);
    live.segments_done = n;
}

// Without taper a segment's dabs depend only on itself and its two neighbours. Segment f - 1 (f
// = segments_done) was the last one and its end join was open; it is regenerated together with
// the new segments, with segment f - 2 as join context.
void update_open_end(LiveStroke& live) {
    const std::uint64_t f = live.segments_done;
    const std::uint64_t n = live.stabilizer.active() ? segment_count(live.stabilizer) : 0;
    const std::uint64_t g = f >= 2 ? f - 2 : 0;
    const std::uint64_t e = f >= 1 ? f - 1 : 0;
    if (g >= n) return;

    const std::vector<StrokeSegment> segments = output_segments(live.stabilizer, g, n);
    const std::uint64_t removed = std::min<std::uint64_t>(live.open_dabs, live.dabs.size());
    live.dabs.resize(live.dabs.size() - removed);
    live.unchanged_prefix = live.dabs.size();
    // The list stays within the stroke limit, as a whole build of the path does.
    const std::uint64_t room =
        kMaxStrokeSpans - std::min<std::uint64_t>(live.dabs.size(), kMaxStrokeSpans);
    const std::vector<StrokeDab> fresh = generate_dabs(segments, live.style, live.min_length,
                                                       live.seed, g, e - g, &live.open_dabs, room);
    reserve_within(live.dabs, live.dabs.size() + fresh.size(), kMaxStrokeSpans);
    live.dabs.insert(live.dabs.end(), fresh.begin(), fresh.end());
    live.segments_done = n;
    if (show_first_dab_if_empty(live)) live.unchanged_prefix = 0;
}

}  // namespace

void LiveStroke::restart(const StrokeStyle& new_style, const StabilizerSettings& settings,
                         double new_min_length, std::uint64_t new_seed) {
    if (initialised) stabilizer.release_storage();
    style = sanitize_stroke_style(new_style);
    stabilizer.set_settings(stabilizer_settings_for_style(style, settings));
    min_length =
        std::isfinite(new_min_length) && new_min_length > 0.0 ? new_min_length : kMinPieceLength;
    seed = new_seed;
    begun = false;
    dabs.clear();
    first_dab = StrokeDab{};
    single_ok = false;
    segments_done = 0;
    unchanged_prefix = 0;
    open_dabs = 0;
    no_taper = false;
    initialised = true;
}

DabListPair LiveStroke::begin(const PointerSample& sample) {
    stabilizer.reset();
    const std::optional<PointerSample> c = condition_one(sample);
    if (!c) {
        begun = false;
        return {};
    }
    stabilizer.begin(stabilizer_start_for(*c, style));
    begun = true;

    single_ok = shows_single_dab(style);
    // The conditioned sample, so that a tap's dab equals the one a rebuild of the stroke gives.
    first_dab = single_dab(*c, style);
    dabs.clear();
    if (single_ok) dabs.push_back(first_dab);
    segments_done = 0;
    unchanged_prefix = 0;
    open_dabs = single_ok ? 1 : 0;
    no_taper = style.taper <= 0.0;
    return {{}, dabs};
}

const std::vector<StrokeDab>& LiveStroke::add_sample(const PointerSample& sample) {
    if (!begun) {
        dabs.clear();
        segments_done = 0;
        return dabs;
    }
    const std::optional<PointerSample> c = condition_one(sample);
    if (!c) return dabs;
    stabilizer.add_sample(*c);
    if (no_taper) {
        update_open_end(*this);
    } else {
        rebuild_all(*this);
    }
    return dabs;
}

DabListPair LiveStroke::finish(const std::optional<PointerSample>& sample) {
    if (!begun) return {};
    std::optional<PointerSample> last;
    if (sample) last = condition_one(*sample);
    const std::vector<StrokeSegment> segments =
        last ? stabilizer.finish(*last) : stabilizer.finish();
    begun = false;
    return {generate_dabs(segments, style, min_length, seed, 0, 0, nullptr), {}};
}

}  // namespace tarnwick
