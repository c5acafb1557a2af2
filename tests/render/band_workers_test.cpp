/*
 * Checks that run_bands calls its function once for each band number, whatever the number of
 * workers, and reports through its result whether all went well. Most tests count the calls in a
 * vector with one slot per band and compare it with the expected counts. Others make bands wait
 * for each other, throw, or start from several calling threads at once.
 */
#include "render/band_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

TEST(RunBands, EveryBandRunsOnceForAnyWorkerCount) {
    for (const int32_t bands : {1, 2, 7, 100}) {
        for (const int32_t workers : {0, 1, 2, 8, 100}) {
            SCOPED_TRACE(::testing::Message() << bands << " bands, " << workers << " workers");
            std::vector<int> runs(static_cast<size_t>(bands), 0);
            // Each band touches only its own slot, so plain ints need no lock.
            EXPECT_TRUE(run_bands(bands, workers,
                                  [&](int32_t band) { ++runs[static_cast<size_t>(band)]; }));
            EXPECT_EQ(runs, std::vector<int>(static_cast<size_t>(bands), 1));
        }
    }
    // No bands is a success without a call; a missing function is a failure.
    EXPECT_TRUE(run_bands(0, 4, [](int32_t) { FAIL(); }));
    EXPECT_FALSE(run_bands(3, 4, {}));
}

TEST(RunBands, BandsRunAtTheSameTimeOnSeveralThreads) {
    // Each band waits until all four have started: this ends only when four threads run them.
    std::atomic<int> started{0};
    std::atomic<bool> timed_out{false};
    EXPECT_TRUE(run_bands(4, 4, [&](int32_t) {
        started.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load() < 4) {
            if (std::chrono::steady_clock::now() > deadline) {
                timed_out = true;
                // Giving up lets the test fail instead of hanging when fewer threads run.
                return;
            }
            std::this_thread::yield();
        }
    }));
    EXPECT_FALSE(timed_out.load());
}

TEST(RunBands, AThrowingBandIsReportedAfterTheOthersRan) {
    for (const int32_t workers : {1, 4}) {
        SCOPED_TRACE(workers);
        std::vector<int> runs(8, 0);
        EXPECT_FALSE(run_bands(8, workers, [&](int32_t band) {
            ++runs[static_cast<size_t>(band)];
            // Band 3 counts itself before throwing, so all eight slots must hold 1.
            if (band == 3) throw std::runtime_error("band failed");
        }));
        EXPECT_EQ(runs, std::vector<int>(8, 1));
    }
}

TEST(RunBands, CallsFromSeveralThreadsAreServedTogether) {
    std::vector<std::vector<int>> results(4, std::vector<int>(50, 0));
    std::vector<std::thread> callers;
    std::atomic<int> failures{0};
    for (size_t c = 0; c < results.size(); ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 20; ++round) {
                if (!run_bands(50, 3,
                               [&](int32_t band) { ++results[c][static_cast<size_t>(band)]; })) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(failures.load(), 0);
    for (const std::vector<int>& runs : results) EXPECT_EQ(runs, std::vector<int>(50, 20));
}

}  // namespace
}  // namespace tarnwick
