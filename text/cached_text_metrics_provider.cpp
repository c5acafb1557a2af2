/*
 * Answers text measurements from four hash tables and asks the wrapped provider only on a miss,
 * storing the result before returning it. Every lookup builds its key from the style together with
 * whatever characters are being measured. The tables are trimmed only by measure_run and advance,
 * before they look anything up, so the entry a call adds is still there when it returns.
 */
#include "text/cached_text_metrics_provider.h"

namespace textlib {

using tarnwick::text::Fnv1a64;
using tarnwick::text::FontMetrics;
using tarnwick::text::TextStyle;

namespace {

template <typename Map>
void start_table(Map& map) {
    // With at least 8 buckets and a load factor of 1, the first eight entries go in without a
    // rehash.
    map.max_load_factor(1.0f);
    map.rehash(8);
}

template <typename Map>
void empty_when_full(Map& map) {
    // The test runs before the insert, so a table can reach 8193 entries and is emptied on the
    // next check.
    if (map.size() > CachedTextMetricsProvider::table_limit) map.clear();
}

// The characters are fed in order, because kerning for A then V is a different question from V
// then A.
uint64_t pair_digest(char32_t first, char32_t second, const TextStyle& style) {
    Fnv1a64 hash;
    hash.add_u64(first);
    hash.add_u64(second);
    tarnwick::text::add_style_fields(hash, style);
    return hash.digest();
}

uint64_t code_point_digest(char32_t code_point, const TextStyle& style) {
    Fnv1a64 hash;
    hash.add_u64(code_point);
    tarnwick::text::add_style_fields(hash, style);
    return hash.digest();
}

}  // namespace

std::string run_key(std::u32string_view run, const TextStyle& style) {
    std::string key = tarnwick::text::style_key_text(style);
    key.reserve(key.size() + 1 + 4 * run.size());
    // Each code point takes a fixed four bytes, low byte first, so U+0041 becomes 41 00 00 00.
    key.push_back('\x1E');
    for (const char32_t code_point : run) {
        for (int i = 0; i < 4; ++i) {
            key.push_back(static_cast<char>((static_cast<uint32_t>(code_point) >> (8 * i)) & 0xFF));
        }
    }
    return key;
}

CachedTextMetricsProvider::CachedTextMetricsProvider(TextMetricsProvider* inner) : inner(inner) {
    start_table(run_cache);
    start_table(metrics_cache);
    start_table(kerning_cache);
    start_table(advance_cache);
}

// Covers all four tables because font_metrics and kerning do not check the limit themselves.
void CachedTextMetricsProvider::apply_bound() {
    empty_when_full(run_cache);
    empty_when_full(metrics_cache);
    empty_when_full(kerning_cache);
    empty_when_full(advance_cache);
}

double CachedTextMetricsProvider::measure_run(std::u32string_view run, const TextStyle& style) {
    apply_bound();
    std::string key = run_key(run, style);
    if (const auto found = run_cache.find(key); found != run_cache.end()) return found->second;
    const double width = inner->measure_run(run, style);
    run_cache.emplace(std::move(key), width);
    return width;
}

FontMetrics CachedTextMetricsProvider::font_metrics(const TextStyle& style) {
    const uint64_t key = tarnwick::text::style_digest(style);
    if (const auto found = metrics_cache.find(key); found != metrics_cache.end()) {
        return found->second;
    }
    const FontMetrics metrics = inner->font_metrics(style);
    metrics_cache.emplace(key, metrics);
    return metrics;
}

double CachedTextMetricsProvider::kerning(char32_t first, char32_t second, const TextStyle& style) {
    const uint64_t key = pair_digest(first, second, style);
    if (const auto found = kerning_cache.find(key); found != kerning_cache.end()) {
        return found->second;
    }
    const double amount = inner->kerning(first, second, style);
    kerning_cache.emplace(key, amount);
    return amount;
}

double CachedTextMetricsProvider::advance(char32_t code_point, const TextStyle& style) {
    apply_bound();
    const uint64_t key = code_point_digest(code_point, style);
    if (const auto found = advance_cache.find(key); found != advance_cache.end()) {
        return found->second;
    }
    const double width = inner->advance(code_point, style);
    advance_cache.emplace(key, width);
    return width;
}

}  // namespace textlib
