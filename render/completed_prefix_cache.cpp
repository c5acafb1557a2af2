/*
 * Decides, before a render starts, whether the document may keep per-pixel records of its
 * completed strokes, and drops records that no longer match. set_up_prefix_cache checks the flags,
 * the strokes and the byte budget, gathers one content hash per completed stroke and passes them
 * to shape_cache. That function compares hashes and view with those of the last render, zeroes the
 * records on a mismatch, sizes one record array per visible layer and may then pick one stroke for
 * live records. The cache hangs on the document by a shared pointer; one that is also held
 * elsewhere is replaced, not changed.
 */
#include "render/completed_prefix_cache.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <vector>

#include "render/band_workers.h"

namespace tarnwick {

namespace {

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint64_t kLayerRecordBytes = sizeof(LayerPrefixPixel);
constexpr uint64_t kLiveRecordBytes = sizeof(LiveStrokePixel);
constexpr uint64_t kHashBytes = 8;

class ContentHash {
public:
    void add(uint64_t v) {
        // Multiplication carries a difference only towards the higher bits, so the fold brings the
        // upper half back down before the next value goes in. result() does the same for the last
        // product.
        h_ = first_ ? (kFnvBasis ^ v) * kFnvPrime : ((h_ ^ (h_ >> 32)) ^ v) * kFnvPrime;
        first_ = false;
    }
    void add_int(int32_t v) { add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void add_byte(bool v) { add(v ? 1u : 0u); }
    // The bit pattern is hashed, not the value: 0.0 and -0.0 compare equal but hash differently.
    void add_double(double v) { add(std::bit_cast<uint64_t>(v)); }
    uint64_t result() const { return h_ ^ (h_ >> 32); }

private:
    uint64_t h_ = 0;
    bool first_ = true;
};

bool is_density(const Stroke& stroke) {
    return stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::accumulated) ||
           stroke.render_mode == static_cast<int32_t>(StrokeRenderMode::wash);
}

bool layer_visible(const VisibleLayers& visible, int32_t id) {
    return std::any_of(visible.layers.begin(), visible.layers.end(),
                       [&](const VisibleLayer& layer) { return layer.layer_id == id; });
}

// The live records of the cache are kept only while they still describe a prefix of their
// stroke that the candidate may use.
bool live_records_hold(const Document& document, const CompletedPrefixCache& cache,
                       int64_t candidate, uint64_t cut) {
    const auto found =
        std::find_if(document.strokes.begin(), document.strokes.end(),
                     [&](const Stroke& stroke) { return stroke.id == cache.live_stroke_id; });
    if (found == document.strokes.end()) return false;
    // A stroke that now has fewer spans than were recorded cannot match, and leaving here saves
    // hashing it.
    if (found->spans.size() < cache.live_span_count) return false;
    if (hash_stroke_content(*found, cache.live_span_count) != cache.live_hash) return false;
    const auto index = static_cast<int64_t>(found - document.strokes.begin());
    // For the candidate itself the records may reach no further than the cut: with 10 spans
    // recorded and a cut of 8 they are given up, since live_cut tells the workers that at most 8
    // are held.
    return !(index == candidate && cache.live_span_count > cut);
}

// Empties the records. The layer vectors keep their memory and are zeroed in place, in slices
// on the band pool: a moved view resets the cache on every frame of a drag, and zeroing mapped
// memory costs a fraction of freeing it and faulting fresh pages in again. Layers that are no
// longer drawn are removed by the caller afterwards.
void reset(CompletedPrefixCache& cache) {
    constexpr size_t kSlice = size_t{1} << 16;  // records per slice (2.5 MB)
    for (auto& entry : cache.layers) {
        std::vector<LayerPrefixPixel>& records = entry.second;
        // Rounded up so that a partial last slice counts: 65537 records make 2 slices, the second
        // holding one record. Slices do not overlap, so the bands write without a lock.
        const size_t slices = (records.size() + kSlice - 1) / kSlice;
        if (slices == 0) continue;
        const bool zeroed =
            run_bands(static_cast<int32_t>(slices), hardware_threads(), [&](int32_t k) {
                const size_t first = static_cast<size_t>(k) * kSlice;
                const size_t end = std::min(records.size(), first + kSlice);
                std::fill(records.begin() + static_cast<std::ptrdiff_t>(first),
                          records.begin() + static_cast<std::ptrdiff_t>(end), LayerPrefixPixel{});
            });
        // A false result does not say which slices were done, so the whole array is filled again
        // on this thread.
        if (!zeroed) std::fill(records.begin(), records.end(), LayerPrefixPixel{});
    }
    std::vector<LiveStrokePixel>().swap(cache.live_pixels);
    cache.live_stroke_id = -1;
}

// Content hashes of the first `completed` strokes. Those the document's cache holds from an
// earlier render are taken from it while no change since then can have reached them: a document
// being drawn on hashes each stroke once, not on every render.
std::vector<uint64_t> completed_hashes(const Document& document, uint64_t completed) {
    std::vector<uint64_t> hashes;
    hashes.reserve(static_cast<size_t>(completed));
    const CompletedPrefixCache* cache = document.prefix_cache.get();
    // A cache shared with a copy of the document may describe the copy's strokes.
    if (cache != nullptr && document.prefix_cache.use_count() == 1 && cache->hashes_valid &&
        cache->hashes_key == document.revision - document.append_revisions) {
        // The cache may hold more or fewer hashes than are wanted. With 5 held and 8 completed, 5
        // are copied and the loop below hashes strokes 5 to 7; with 3 completed, only 3 are
        // copied.
        const auto kept =
            static_cast<std::ptrdiff_t>(std::min<uint64_t>(completed, cache->stroke_hashes.size()));
        hashes.assign(cache->stroke_hashes.begin(), cache->stroke_hashes.begin() + kept);
    }
    for (uint64_t i = hashes.size(); i < completed; ++i)
        hashes.push_back(hash_stroke_content(document.strokes[static_cast<size_t>(i)], UINT64_MAX));
    return hashes;
}

// The caller has already shown that the layer records fit the budget; `bytes` is their cost,
// hashes included. `hashes` is moved into the cache and must not be read afterwards.
PrefixCacheUse shape_cache(Document& document, const VisibleLayers& visible,
                           const PrefixCacheRequest& request, std::vector<uint64_t>& hashes,
                           uint64_t bytes) {
    const uint64_t pixels =
        static_cast<uint64_t>(request.width) * static_cast<uint64_t>(request.height);
    if (!document.prefix_cache || document.prefix_cache.use_count() != 1)
        document.prefix_cache = std::make_shared<CompletedPrefixCache>();
    CompletedPrefixCache& cache = *document.prefix_cache;

    // Compared exactly, so the smallest pan, zoom or turn resets the records. A NaN never equals
    // itself and would reset them on every render.
    const std::vector<double> key{static_cast<double>(request.width),
                                  static_cast<double>(request.height),
                                  request.center_x,
                                  request.center_y,
                                  request.zoom,
                                  request.rotation_deg,
                                  request.footprint,
                                  document.min_radius};
    // The held hashes must be a prefix of the new ones. Held {A, B} against {A, B, C} keeps the
    // records; {A} or {A, X, C} resets them.
    bool same = cache.view_key.size() == key.size() && cache.stroke_hashes.size() <= hashes.size();
    for (size_t i = 0; same && i < key.size(); ++i) same = cache.view_key[i] == key[i];
    for (size_t i = 0; same && i < cache.stroke_hashes.size(); ++i)
        same = cache.stroke_hashes[i] == hashes[i];
    if (!same) reset(cache);
    cache.view_key = key;
    cache.stroke_hashes = std::move(hashes);
    // The difference stays put while both counters rise together: revision 12 with 5 append
    // revisions gives 7, and so does 13 with 6, but 13 with 5 gives 8 and makes completed_hashes
    // start afresh.
    cache.hashes_key = document.revision - document.append_revisions;
    cache.hashes_valid = true;

    for (auto it = cache.layers.begin(); it != cache.layers.end();) {
        // A hidden layer loses its records, so when it is shown again it starts from blank ones.
        it = layer_visible(visible, it->first) ? std::next(it) : cache.layers.erase(it);
    }
    for (const VisibleLayer& layer : visible.layers) {
        std::vector<LayerPrefixPixel>& records = cache.layers[layer.layer_id];
        // Must follow the reset: if the target's size changed, the old records are blank by now,
        // as are those that resize adds. With an unchanged view the size is already right and the
        // contents stay.
        records.resize(static_cast<size_t>(pixels));
    }
    cache.bytes_used = bytes;

    PrefixCacheUse use;
    use.cache = &cache;
    const LiveStrokeState& live = document.live_stroke;
    // The stroke being drawn comes first. Otherwise the last stroke qualifies if the live records
    // are its own, so a stroke just finished can go on using them.
    int64_t candidate = -1;
    if (live.active) {
        candidate = live.stroke_index;
    } else if (!document.strokes.empty() && document.strokes.back().id == cache.live_stroke_id) {
        candidate = static_cast<int64_t>(document.strokes.size()) - 1;
    }
    // The budget is compared before it is subtracted from, and divided rather than the need
    // multiplied, so neither step can wrap.
    bool usable = candidate >= 0 && static_cast<uint64_t>(candidate) < document.strokes.size() &&
                  request.budget >= cache.bytes_used &&
                  (request.budget - cache.bytes_used) / kLiveRecordBytes >= pixels;
    if (usable) {
        const Stroke& stroke = document.strokes[static_cast<size_t>(candidate)];
        usable = is_density(stroke) && !stroke.spans.empty() && stroke.visible && stroke.enabled &&
                 layer_visible(visible, stroke.layer_id) &&
                 std::all_of(stroke.spans.begin(), stroke.spans.end(), [&](const StrokeSpan& s) {
                     return s.color == stroke.spans.front().color;
                 });
    }
    if (!usable) {
        std::vector<LiveStrokePixel>().swap(cache.live_pixels);
        cache.live_stroke_id = -1;
        return use;
    }
    const Stroke& stroke = document.strokes[static_cast<size_t>(candidate)];
    const uint64_t count = stroke.spans.size();
    uint64_t cut = count;
    // While the stroke is being drawn its last two spans stay out: 10 spans give a cut of 8, and 2
    // or fewer give 0. Once it is finished the cut is the full count.
    if (live.active) cut = count > 2 ? count - 2 : 0;
    // Emptying first makes the resize below create blank records; records that still hold pass
    // through it unchanged.
    if (!live_records_hold(document, cache, candidate, cut))
        std::vector<LiveStrokePixel>().swap(cache.live_pixels);
    cache.live_pixels.resize(static_cast<size_t>(pixels));
    cache.live_stroke_id = stroke.id;
    cache.live_span_count = cut;
    // Only spans before the cut are hashed, so the stroke can grow or change beyond it without
    // making the records stale.
    cache.live_hash = hash_stroke_content(stroke, cut);
    cache.bytes_used += kLiveRecordBytes * pixels;
    use.live_index = candidate;
    use.live_cut = cut;
    return use;
}

}  // namespace

uint64_t hash_stroke_content(const Stroke& stroke, uint64_t span_count) {
    ContentHash h;
    h.add_int(stroke.id);
    h.add_int(stroke.layer_id);
    h.add_int(stroke.erase);
    h.add_byte(stroke.visible);
    h.add_byte(stroke.enabled);
    h.add_int(stroke.render_mode);
    h.add_byte(stroke.oriented);
    h.add_byte(stroke.stamped);
    h.add_double(stroke.aspect);
    h.add_double(stroke.accumulation_cap);
    h.add_double(stroke.falloff_exponent);
    const uint64_t n = std::min<uint64_t>(span_count, stroke.spans.size());
    h.add(n);
    for (uint64_t i = 0; i < n; ++i) {
        const StrokeSpan& s = stroke.spans[static_cast<size_t>(i)];
        for (const double v : {s.p0.x, s.p0.y, s.p1.x, s.p1.y, s.r0, s.r1, s.opacity, s.hardness,
                               s.angle_deg, s.color[0], s.color[1], s.color[2], s.bounds.min_x,
                               s.bounds.min_y, s.bounds.max_x, s.bounds.max_y}) {
            h.add_double(v);
        }
    }
    return h.result();
}

PrefixCacheUse set_up_prefix_cache(Document& document, const VisibleLayers& visible,
                                   const PrefixCacheRequest& request) {
    const bool allowed = request.enabled && request.rgb_mixer && !visible.pigment;
    bool used = allowed;
    uint64_t completed = 0;
    bool density = false;
    try {
        if (used) {
            for (size_t i = 0; i < document.strokes.size(); ++i) {
                const Stroke& stroke = document.strokes[i];
                // Noted before the skip below, so a wash or accumulated stroke that is not yet
                // completed is enough to want the cache.
                density = density || is_density(stroke);
                if (static_cast<int64_t>(i) >= request.completed_strokes) continue;
                if (stroke.tip_id > 0) {
                    // One tip among the completed strokes rules the cache out for the whole
                    // render; a tip on a later stroke does not.
                    used = false;
                    break;
                }
                ++completed;
            }
        }
        const uint64_t hash_bytes = kHashBytes * completed;
        const uint64_t layers = visible.layers.size();
        const uint64_t pixels = static_cast<uint64_t>(std::max(request.width, 0)) *
                                static_cast<uint64_t>(std::max(request.height, 0));
        // The order matters: without layers the division would be by zero, and hashes above the
        // budget would wrap the subtraction. With a budget of 1000, 10 strokes and 2 layers, 920
        // bytes remain, 460 for each layer's records.
        used = used && density && layers > 0 && hash_bytes <= request.budget &&
               (request.budget - hash_bytes) / layers / kLayerRecordBytes >= pixels;
        if (!used) {
            if (request.enabled) document.prefix_cache.reset();
            return {};
        }
        std::vector<uint64_t> hashes = completed_hashes(document, completed);
        return shape_cache(document, visible, request, hashes,
                           hash_bytes + kLayerRecordBytes * pixels * layers);
    } catch (const std::bad_alloc&) {
        // shape_cache stores the new view key and hashes before it sizes the layers, so a cache
        // kept after a failed allocation could pass for a match on the next render.
        document.prefix_cache.reset();
        return {};
    }
}

}  // namespace tarnwick
