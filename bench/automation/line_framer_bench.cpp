// Throughput of the line framer as the server drives it (4096-byte receive
// blocks), in bytes per second, beside a memcpy of the same bytes: many short
// request lines, and one line of nearly 1 MiB whose line feed comes last
// (scanning the whole buffer again after every block would be quadratic).

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "automation/line_framer.h"

namespace {

constexpr size_t receive_block = 4096;
constexpr uint64_t max_line = 1048576;

std::string short_lines() {
    std::string stream;
    while (stream.size() < max_line) {
        stream += "{\"cmd\":\"pointer drag 100 100 300 300\",\"id\":17,\"deadline_ms\":2000}\r\n";
    }
    return stream;
}

std::string one_long_line() {
    return std::string(max_line - 1, 'x') + "\n";
}

const std::string& stream(int which) {
    static const std::string streams[] = {short_lines(), one_long_line()};
    return streams[which];
}

const char* const stream_names[] = {"short_lines_1MiB", "one_line_1MiB"};

void BM_FramerMemcpy(benchmark::State& state) {
    const std::string& bytes = stream(static_cast<int>(state.range(0)));
    std::string copy(bytes.size(), '\0');
    for (auto _ : state) {
        for (size_t at = 0; at < bytes.size(); at += receive_block) {
            const size_t length = std::min(receive_block, bytes.size() - at);
            std::memcpy(copy.data() + at, bytes.data() + at, length);
        }
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetLabel(stream_names[state.range(0)]);
}

void BM_Framer(benchmark::State& state) {
    const std::string& bytes = stream(static_cast<int>(state.range(0)));
    agentdrive::LineFramer framer(max_line);
    size_t lines = 0;
    for (auto _ : state) {
        framer.reset();
        for (size_t at = 0; at < bytes.size(); at += receive_block) {
            framer.append(std::string_view(bytes).substr(at, receive_block));
            while (auto event = framer.next()) {
                benchmark::DoNotOptimize(event->line.data());
                ++lines;
            }
        }
    }
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetLabel(stream_names[state.range(0)]);
}

BENCHMARK(BM_FramerMemcpy)->DenseRange(0, 1);
BENCHMARK(BM_Framer)->DenseRange(0, 1);

}  // namespace
