// Throughput of the JSON reader and writer in bytes of text per second, on a
// typical request line, a reply carrying a full state summary, and three
// 1 MiB lines (numbers, an object of distinct keys, a string of escapes).
// Beside each: a memcpy of the same bytes as the ceiling and, when its header
// is installed, nlohmann-json reading and writing the same text.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "automation/json_value.h"

#if __has_include(<nlohmann/json.hpp>)
#include <nlohmann/json.hpp>
// Set only when the header is found. The two nlohmann benchmarks are registered either way and
// test this macro inside their bodies, so without the library they still appear in the results, as
// skipped with an error.
#define DRAWMERE_HAVE_NLOHMANN_JSON 1
#endif

namespace {

using agentdrive::JsonValue;

// A lower bound for the generated text: the loops that test it stop at the first size at or above
// it, so their inputs run a few bytes over.
constexpr size_t megabyte = 1048576;

std::string request_line() {
    return "{\"cmd\":\"pointer drag 100 100 300 300\",\"id\":17,\"deadline_ms\":2000}";
}

// A reply of the shape every changing host command sends: its own result
// followed by 34 keys of the state summary.
std::string state_reply() {
    JsonValue result = JsonValue::object();
    result.set("dragged", true);
    const char* names[] = {
        "tool",       "brush",    "preset",       "size",     "opacity",  "hardness",  "smoothing",
        "stabilizer", "color",    "zoom",         "rotation", "center_x", "center_y",  "origin_x",
        "origin_y",   "layers",   "active_layer", "strokes",  "shapes",   "notes",     "selection",
        "revision",   "modified", "can_undo",     "can_redo", "preview",  "title",     "path",
        "view_w",     "view_h",   "dpi_scale",    "frames",   "busy",     "brush_hash"};
    // The bound must equal the number of names. The value kind follows i % 5 and ignores what the
    // name suggests: "tool" (i = 0) gets the number 12.345, "opacity" (i = 4) the list 0, 0.25,
    // 0.5, 0.75.
    for (int i = 0; i < 34; ++i) {
        switch (i % 5) {
            case 0:
                result.set(names[i], 0.1 * i + 12.345);
                break;
            case 1:
                result.set(names[i], i * 1000);
                break;
            case 2:
                result.set(names[i], "value of " + std::string(names[i]));
                break;
            case 3:
                result.set(names[i], i % 2 == 0);
                break;
            default: {
                JsonValue list = JsonValue::array();
                for (int k = 0; k < 4; ++k) list.push_back(k * 0.25);
                result.set(names[i], std::move(list));
            }
        }
    }
    JsonValue reply = JsonValue::object();
    reply.set("ok", true);
    reply.set("id", 17);
    reply.set("cmd", "pointer drag 100 100 300 300");
    // Moves the finished object in, so nothing may be read from or added to result after this.
    reply.set("result", std::move(result));
    return reply.dump();
}

// The seed is fixed, so repeated runs of one build parse the same text. Each draw picks a real or
// an integer with equal chance.
std::string number_array() {
    std::mt19937_64 random(0x5eed);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::string text = "[";
    while (text.size() < megabyte) {
        // A size above 1 means a number already follows the bracket, so the first one gets no
        // comma.
        if (text.size() > 1) text += ",";
        if (random() % 2) {
            text += agentdrive::format_json_number(real(random));
        } else {
            // The cast comes before the subtraction because the remainder is unsigned: 5 - 1000000
            // would wrap to a huge value instead of giving -999995. The range is -1000000 to
            // 999999.
            text += std::to_string(static_cast<int64_t>(random() % 2000000) - 1000000);
        }
    }
    return text + "]";
}

// Sized by member count, not by the megabyte constant: a member with a five-digit index takes 20
// bytes with its comma, and the whole comes to about 1.18 million bytes.
std::string object_of_distinct_keys() {
    std::string text = "{";
    for (int i = 0; i < 60000; ++i) {
        if (i) text += ",";
        text += "\"member" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return text + "}";
}

// Appends whole pieces only, so no escape is cut at the end and the two halves of the surrogate
// pair stay together. Only "ab" needs no unescaping.
std::string string_of_escapes() {
    const char* pieces[] = {"\\n", "\\\"", "\\\\", "\\u00e9", "\\t", "ab", "\\ud83d\\ude00", "\\/"};
    std::string text = "\"";
    std::mt19937 random(3);
    while (text.size() < megabyte) text += pieces[random() % std::size(pieces)];
    return text + "\"";
}

// The first call builds all five texts, whichever one is asked for; later calls return the same
// strings. Callers fetch their text before the timed loop, which keeps that cost out of the rates.
// The index is not checked and must be 0 to 4.
const std::string& input(int which) {
    static const std::string inputs[] = {request_line(), state_reply(), number_array(),
                                         object_of_distinct_keys(), string_of_escapes()};
    return inputs[which];
}

// Labels by index, in the same order as the array in input().
const char* const input_names[] = {"request", "state_reply", "number_array_1MiB",
                                   "object_60000_keys", "escaped_string_1MiB"};

void BM_Memcpy(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    // Allocated once up front, so the loop times the copy alone.
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(input_names[state.range(0)]);
}

void BM_Parse(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh value per iteration, so the time includes building the tree and destroying it.
        JsonValue value;
        if (!agentdrive::parse_json(text, &value)) state.SkipWithError("input did not parse");
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(input_names[state.range(0)]);
}

void BM_Dump(benchmark::State& state) {
    const std::string& text = input(static_cast<int>(state.range(0)));
    JsonValue value;
    agentdrive::parse_json(text, &value);
    // The rate counts bytes written, not bytes read, since the writer may spell the same value at
    // another length, for example an escape as a raw character. The value never changes, so the
    // last length holds for every iteration.
    size_t written = 0;
    for (auto _ : state) {
        const std::string out = value.dump();
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
    state.SetLabel(input_names[state.range(0)]);
}

void BM_NlohmannParse(benchmark::State& state) {
#ifdef DRAWMERE_HAVE_NLOHMANN_JSON
    const std::string& text = input(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Needs no result check: by default this parse throws on malformed text.
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetLabel(input_names[state.range(0)]);
#else
    state.SkipWithError("nlohmann-json is not installed");
#endif
}

// Counts the library's own output length, as BM_Dump does, so each writer is rated on the bytes it
// produces even where the two texts differ.
void BM_NlohmannDump(benchmark::State& state) {
#ifdef DRAWMERE_HAVE_NLOHMANN_JSON
    const std::string& text = input(static_cast<int>(state.range(0)));
    const nlohmann::json value = nlohmann::json::parse(text);
    size_t written = 0;
    for (auto _ : state) {
        const std::string out = value.dump();
        written = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
    state.SetLabel(input_names[state.range(0)]);
#else
    state.SkipWithError("nlohmann-json is not installed");
#endif
}

// Both ends of the range are included, giving one run per input. A new input needs an entry in
// both arrays and a higher upper end here.
BENCHMARK(BM_Memcpy)->DenseRange(0, 4);
BENCHMARK(BM_Parse)->DenseRange(0, 4);
BENCHMARK(BM_NlohmannParse)->DenseRange(0, 4);
BENCHMARK(BM_Dump)->DenseRange(0, 4);
BENCHMARK(BM_NlohmannDump)->DenseRange(0, 4);

}  // namespace
