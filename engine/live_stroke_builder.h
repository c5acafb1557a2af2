#pragma once

// Incremental dab building for the stroke being drawn. After every sample the builder holds the
// complete dab list of the stroke so far and the number of leading dabs that the update left as
// they were, so the document can replace only the changed end of the stroke. Without taper only
// the last (open) segment and the new ones are regenerated; with taper, whose end moves as the
// stroke grows, every dab is. Because dab generation is keyed by the path point index and the
// seed, regenerated dabs equal those of a build of the whole path. Runs on the user-interface
// thread.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/stroke.h"
#include "engine/stroke_stabilizer.h"

namespace tarnwick {

// Two dab lists: `begin` and `finish` answer with such a pair (see there).
using DabListPair = std::pair<std::vector<StrokeDab>, std::vector<StrokeDab>>;

struct LiveStroke {
    StrokeStyle style;                   // sanitised by restart
    StrokeStabilizer stabilizer;         // path smoothing of this stroke
    double min_length = 0.0;             // pieces at most this long are dropped; positive
    std::uint64_t seed = 0;              // the stroke's jitter seed
    bool begun = false;                  // begin took a first sample and finish has not run
    std::vector<StrokeDab> dabs;         // current dabs of the whole stroke, in path order
    StrokeDab first_dab;                 // single dab of the first sample
    bool single_ok = false;              // no strands: a one-point stroke shows first_dab
    std::uint64_t segments_done = 0;     // segments covered by dabs
    std::uint64_t unchanged_prefix = 0;  // leading dabs the last update left untouched
    std::uint64_t open_dabs = 0;  // dabs at the end of `dabs` that belong to the open segment
    bool no_taper = false;        // the style has no taper, so updates are incremental
    bool initialised = false;     // restart has run

    // Prepares the builder for a new stroke of `style` (sanitised here). The stabiliser takes
    // its settings from the style and the rest from `settings`. A `min_length` that is not a
    // finite positive number becomes 1e-9. Clears the dabs and counters.
    void restart(const StrokeStyle& style, const StabilizerSettings& settings, double min_length,
                 std::uint64_t seed);

    // Starts the stroke at `sample`. Returns an empty first list and a copy of `dabs` (the single
    // dab, or nothing for a strand brush) as the second; a sample with a non-finite position
    // starts nothing and gives two empty lists.
    DabListPair begin(const PointerSample& sample);

    // Takes one more sample and returns the whole current dab list; `unchanged_prefix` then says
    // how many leading dabs are as before. A sample with a non-finite position changes nothing.
    // Before begin or after finish the list is emptied.
    const std::vector<StrokeDab>& add_sample(const PointerSample& sample);

    // Ends the stroke, with an optional last sample. The first list holds the dabs of the
    // finished, fitted path generated from point 0; the second is empty. `dabs` is left as it
    // was.
    DabListPair finish(const std::optional<PointerSample>& sample = std::nullopt);
};

}  // namespace tarnwick
