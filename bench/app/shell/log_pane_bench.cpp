// The log capture's append path against a plain stream (its floor), and one
// line appended to a full log view, trimming included.

#include "app/shell/log_capture.h"
#include "app/shell/output_pane.h"
#include "bench/app/shell/bench_application.h"

#include <QApplication>
#include <QObject>

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <string>

namespace {

// Swallows everything, as a terminal nobody reads would.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type character) override { return character; }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

const std::string log_line = "[INFO] PERF frame ms=3.125 tiles=48 refine=0 source=mouse\n";

void BM_PlainStreamWrite(benchmark::State& state) {
    NullBuffer sink;
    std::ostream out(&sink);
    for (auto _ : state) {
        out.write(log_line.data(), static_cast<std::streamsize>(log_line.size()));
        out.flush();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log_line.size()));
}
BENCHMARK(BM_PlainStreamWrite);

void BM_CapturedStreamWrite(benchmark::State& state) {
    shell_bench::application();
    NullBuffer sink;
    COutputLogStreamBuf capture(&sink);
    QObject receiver;
    capture.set_target(&receiver);
    std::ostream out(&capture);
    int64_t lines = 0;
    for (auto _ : state) {
        out.write(log_line.data(), static_cast<std::streamsize>(log_line.size()));
        out.flush();
        // The pane takes the text now and then, as its handler would.
        if (++lines % 1000 == 0) benchmark::DoNotOptimize(take_pending_log_text());
    }
    capture.set_target(nullptr);
    take_pending_log_text();
    QCoreApplication::removePostedEvents(&receiver);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log_line.size()));
}
BENCHMARK(BM_CapturedStreamWrite);

// One line per handler run into a log at its line limit, so every 1500th
// line cuts the oldest 1500.
void BM_AppendLineToFullLog(benchmark::State& state) {
    shell_bench::application();
    CTerminalEdit log(nullptr);
    log.resize(800, 200);
    QString full;
    for (int line = 0; line < log_line_limit - 1; ++line)
        full += QStringLiteral("[INFO] line %1\n").arg(line);
    log.append_log_text(full);
    const QString one = QString::fromStdString(log_line);
    for (auto _ : state) log.append_log_text(one);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendLineToFullLog);

}  // namespace
