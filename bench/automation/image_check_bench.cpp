// check diff on full-HD and 4K renders beside memcmp of the same two frames, the floor of a
// comparison that reads every byte of both; and with a highlight picture (handed to a host
// encoder that keeps nothing) beside memcmp plus a memcpy of one frame. Bytes are those of
// both frames in every benchmark.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "automation/agent_core.h"

namespace {

// A host with no commands whose PNG encoder accepts every picture and drops it.
class BenchHost : public agentdrive::IAgentHost {
public:
    void register_commands(agentdrive::AgentCore&) override {}
    agentdrive::JsonValue dump() override { return agentdrive::JsonValue::object(); }
    std::string host_name() override { return "bench"; }
    bool has_capability(std::string_view) override { return false; }
    std::string protocol_version() override { return "1"; }
    agentdrive::JsonValue status() override { return agentdrive::JsonValue::object(); }
    void pump(int32_t) override {}
    bool terminate(uint32_t) override { return false; }
    bool write_png(const std::string&, const uint8_t* rgba, int32_t, int32_t) override {
        benchmark::DoNotOptimize(rgba);
        return true;
    }
};

struct Rig {
    int width;
    int height;
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    // A byte-equal copy of a: memcmp stops at the first difference, so the floor compares a
    // with this to read every byte of both.
    std::vector<uint8_t> a_copy;
    BenchHost host;
    agentdrive::AgentCore core{host};

    Rig(int w, int h) : width(w), height(h) {
        std::mt19937 random(static_cast<uint32_t>(w));
        a.resize(static_cast<size_t>(w) * h * 4);
        for (uint8_t& byte : a) byte = static_cast<uint8_t>(random());
        // b differs in a small box and in the last pixel.
        b = a;
        for (int y = 10; y < 20; ++y) {
            for (int x = 10; x < 20; ++x) b[(static_cast<size_t>(y) * w + x) * 4] ^= 0x40;
        }
        b.back() ^= 1;
        a_copy = a;
        core.note_rendered("a", "hash a", a.data(), w, h);
        core.note_rendered("b", "hash b", b.data(), w, h);
    }
};

Rig& rig(const benchmark::State& state) {
    static Rig hd(1920, 1080);
    static Rig uhd(3840, 2160);
    return state.range(0) == 1920 ? hd : uhd;
}

void frame_sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

void count_bytes(benchmark::State& state, const Rig& r) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(r.a.size() * 2));
}

void BM_CheckDiff(benchmark::State& state) {
    Rig& r = rig(state);
    for (auto _ : state) {
        agentdrive::Response response = r.core.execute("check diff a b --tolerance 2");
        if (!response.ok) state.SkipWithError(response.message.c_str());
        benchmark::DoNotOptimize(response);
    }
    count_bytes(state, r);
}
BENCHMARK(BM_CheckDiff)->Apply(frame_sizes);

void BM_CheckDiffHighlight(benchmark::State& state) {
    Rig& r = rig(state);
    for (auto _ : state) {
        agentdrive::Response response = r.core.execute("check diff a b --out diff.png");
        if (!response.ok) state.SkipWithError(response.message.c_str());
        benchmark::DoNotOptimize(response);
    }
    count_bytes(state, r);
}
BENCHMARK(BM_CheckDiffHighlight)->Apply(frame_sizes);

void BM_MemcmpFloor(benchmark::State& state) {
    Rig& r = rig(state);
    for (auto _ : state) {
        const int order = std::memcmp(r.a.data(), r.a_copy.data(), r.a.size());
        benchmark::DoNotOptimize(order);
    }
    count_bytes(state, r);
}
BENCHMARK(BM_MemcmpFloor)->Apply(frame_sizes);

void BM_MemcmpPlusMemcpyFloor(benchmark::State& state) {
    Rig& r = rig(state);
    std::vector<uint8_t> copy(r.a.size());
    for (auto _ : state) {
        const int order = std::memcmp(r.a.data(), r.a_copy.data(), r.a.size());
        benchmark::DoNotOptimize(order);
        std::memcpy(copy.data(), r.b.data(), r.b.size());
        benchmark::DoNotOptimize(copy.data());
    }
    count_bytes(state, r);
}
BENCHMARK(BM_MemcmpPlusMemcpyFloor)->Apply(frame_sizes);

}  // namespace
