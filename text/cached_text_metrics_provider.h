#pragma once

// A caching decorator over any metrics provider: four hash tables, each emptied whole when it
// grows past 8192 entries. The numeric tables are keyed by 64-bit digests alone (two inputs
// with one digest share an entry); run widths by a key whose sizes agree to six digits.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "text/fnv_hash.h"
#include "text/text_metrics_provider.h"

namespace textlib {

class CachedTextMetricsProvider final : public TextMetricsProvider {
public:
    // A table holding more than this many entries is emptied at the start of the next
    // measure_run or advance.
    static constexpr size_t table_limit = 8192;

    // `inner` is not owned and must outlive the cache.
    explicit CachedTextMetricsProvider(TextMetricsProvider* inner);

    // Misses ask `inner` through the same operation; what `inner` throws passes through and
    // nothing is stored.
    double measure_run(std::u32string_view run, const tarnwick::text::TextStyle& style) override;
    tarnwick::text::FontMetrics font_metrics(const tarnwick::text::TextStyle& style) override;
    double kerning(char32_t first, char32_t second,
                   const tarnwick::text::TextStyle& style) override;
    double advance(char32_t code_point, const tarnwick::text::TextStyle& style) override;

    size_t run_entries() const { return run_cache.size(); }
    size_t metrics_entries() const { return metrics_cache.size(); }
    size_t kerning_entries() const { return kerning_cache.size(); }
    size_t advance_entries() const { return advance_cache.size(); }

private:
    template <typename Value>
    using DigestMap = std::unordered_map<uint64_t, Value, tarnwick::text::FnvU64Hash>;

    void apply_bound();

    TextMetricsProvider* inner;
    std::unordered_map<std::string, double, tarnwick::text::FnvStringHash> run_cache;
    DigestMap<tarnwick::text::FontMetrics> metrics_cache;
    DigestMap<double> kerning_cache;
    DigestMap<double> advance_cache;
};

// The key of a run width: the style key text, one 0x1E byte, then each code point as 4
// little-endian bytes.
std::string run_key(std::u32string_view run, const tarnwick::text::TextStyle& style);

}  // namespace textlib
