// Throughput of the little-endian writers and ByteReader on a stream of
// stroke-like records, beside a plain memcpy of the same bytes as the ceiling.

#include "foundation/byte_io.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Write_records and read_records handle these fields in the order they are declared here, so
// adding, removing or moving a field means changing both of them together. The name is the one
// part whose encoded length varies from record to record.
struct Record {
    uint32_t id = 0;
    int32_t layer = 0;
    uint64_t seed = 0;
    double x = 0;
    double y = 0;
    double pressure = 0;
    std::string name;
};

// The generator starts from a constant seed, so equal counts give equal records and the three
// benchmarks work on identical byte streams. The draws share one generator, so changing their
// order changes every value that follows.
std::vector<Record> make_records(int64_t count) {
    std::mt19937_64 random(0x5eed);
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    std::vector<Record> records(static_cast<size_t>(count));
    for (size_t i = 0; i < records.size(); ++i) {
        Record& r = records[i];
        r.id = static_cast<uint32_t>(i);
        r.layer = static_cast<int32_t>(random() % 16);
        r.seed = random();
        r.x = coordinate(random);
        r.y = coordinate(random);
        r.pressure = static_cast<double>(random() % 1000) / 1000.0;
        // Lengths run from 0 to 23, so empty names occur too and the records do not all start at a
        // regular stride.
        r.name = std::string(random() % 24, 'n');
    }
    return records;
}

// The stream holds no record count. Whoever reads it back has to know how many records to expect.
void write_records(const std::vector<Record>& records, std::vector<uint8_t>* out) {
    tarnwick::ByteWriter w{out};
    for (const Record& r : records) {
        tarnwick::append_u32(w, r.id);
        tarnwick::append_i32(w, r.layer);
        tarnwick::append_u64(w, r.seed);
        tarnwick::append_f64(w, r.x);
        tarnwick::append_f64(w, r.y);
        tarnwick::append_f64(w, r.pressure);
        tarnwick::append_string(w, r.name);
    }
}

// Decodes into the records already in the vector, whose length decides how many are read. On
// failure it stops at once, leaving the earlier records overwritten.
bool read_records(const std::vector<uint8_t>& bytes, std::vector<Record>* records) {
    tarnwick::ByteReader reader{bytes.data(), bytes.size()};
    for (Record& r : *records) {
        if (!reader.read_u32(&r.id) || !reader.read_i32(&r.layer) || !reader.read_u64(&r.seed) ||
            !reader.read_f64(&r.x) || !reader.read_f64(&r.y) || !reader.read_f64(&r.pressure) ||
            !reader.read_string(&r.name)) {
            return false;
        }
    }
    // Leftover bytes count as a failure, so a stream with more records than the vector has
    // elements is refused just as a short one is.
    return reader.remaining() == 0;
}

std::vector<uint8_t> encoded(const std::vector<Record>& records) {
    std::vector<uint8_t> bytes;
    write_records(records, &bytes);
    return bytes;
}

void BM_WriteRecords(benchmark::State& state) {
    const std::vector<Record> records = make_records(state.range(0));
    // Measured once, outside the timing. Each round writes the same records, so this is also the
    // number of bytes per round.
    const size_t stream_size = encoded(records).size();
    // The vector keeps its capacity between rounds: a fresh vector per round
    // measures the allocator returning and refetching heap pages (brk), not the
    // encoding.
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        write_records(records, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream_size));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ReadRecords(benchmark::State& state) {
    const std::vector<Record> source = make_records(state.range(0));
    const std::vector<uint8_t> bytes = encoded(source);
    // Sized up front because read_records fills existing elements. The rounds overwrite the same
    // records, which keeps their construction out of the timing.
    std::vector<Record> records(source.size());
    for (auto _ : state) {
        if (!read_records(bytes, &records)) {
            state.SkipWithError("record stream did not read back");
            // SkipWithError only marks the run as failed; leaving the loop takes an explicit
            // break.
            break;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same number of bytes copied in one piece: what moving the stream costs
// without any encoding or bounds checks.
void BM_MemcpyRecords(benchmark::State& state) {
    const std::vector<uint8_t> bytes = encoded(make_records(state.range(0)));
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        // Makes the compiler assume that memory is observed here, so it cannot drop the repeated
        // identical copies.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_WriteRecords)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_ReadRecords)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_MemcpyRecords)->Arg(1 << 10)->Arg(1 << 16);

}  // namespace
