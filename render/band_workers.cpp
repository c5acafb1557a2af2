#include "render/band_workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick {

namespace {

// More pool threads than this never pay off on the machines the program runs on; bands beyond
// them simply wait for a free thread.
constexpr int32_t kMaxPoolThreads = 64;

// One call's bands. Bands are claimed and counted under the pool's mutex.
struct BandJob {
    const std::function<void(int32_t)>* work = nullptr;
    int32_t band_count = 0;
    int32_t next_band = 0;   // first band not yet claimed
    int32_t done_bands = 0;  // bands finished (run or thrown)
    bool failed = false;
    std::condition_variable finished;
};

class BandPool {
public:
    ~BandPool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

    bool run(int32_t band_count, int32_t workers, const std::function<void(int32_t)>& work) {
        BandJob job;
        job.work = &work;
        job.band_count = band_count;
        const int32_t helpers = std::min({workers, band_count, kMaxPoolThreads + 1}) - 1;
        int32_t to_wake = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            grow(helpers);
            to_wake = std::min(helpers, static_cast<int32_t>(threads_.size()));
            if (to_wake > 0) queue_.push_back(&job);
        }
        for (int32_t i = 0; i < to_wake; ++i) wake_.notify_one();

        // The caller works too, so every band runs even when no thread could be started.
        std::unique_lock<std::mutex> lock(mutex_);
        while (job.next_band < job.band_count) {
            const int32_t band = claim(job);
            lock.unlock();
            const bool ok = run_one(job, band);
            lock.lock();
            finish(job, ok);
        }
        job.finished.wait(lock, [&] { return job.done_bands == job.band_count; });
        return !job.failed;
    }

private:
    // Starts threads until the pool holds `wanted`; a thread that cannot be started ends this
    // call's growth, and the existing threads (or the caller alone) take the bands. Called with
    // the mutex held.
    void grow(int32_t wanted) {
        while (static_cast<int32_t>(threads_.size()) < wanted) {
            try {
                threads_.emplace_back([this] { worker(); });
            } catch (...) {
                return;
            }
        }
    }

    // Takes the next band of `job`; the job leaves the queue once its last band is claimed.
    // Called with the mutex held.
    int32_t claim(BandJob& job) {
        const int32_t band = job.next_band++;
        if (job.next_band == job.band_count) {
            const auto it = std::find(queue_.begin(), queue_.end(), &job);
            if (it != queue_.end()) queue_.erase(it);
        }
        return band;
    }

    static bool run_one(BandJob& job, int32_t band) {
        try {
            (*job.work)(band);
            return true;
        } catch (...) {
            return false;
        }
    }

    // Called with the mutex held.
    static void finish(BandJob& job, bool ok) {
        if (!ok) job.failed = true;
        if (++job.done_bands == job.band_count) job.finished.notify_all();
    }

    void worker() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            BandJob& job = *queue_.front();
            const int32_t band = claim(job);
            lock.unlock();
            const bool ok = run_one(job, band);
            lock.lock();
            // The caller waits for this count, so the job outlives every band of it.
            finish(job, ok);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<BandJob*> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

BandPool& band_pool() {
    static BandPool pool;
    return pool;
}

}  // namespace

int32_t hardware_threads() {
    const unsigned count = std::thread::hardware_concurrency();
    return count >= 1 ? static_cast<int32_t>(std::min<unsigned>(count, 1u << 16)) : 1;
}

bool run_bands(int32_t band_count, int32_t workers, const std::function<void(int32_t)>& work) {
    if (band_count <= 0) return true;
    if (!work) return false;
    if (workers <= 1 || band_count == 1) {
        bool ok = true;
        for (int32_t band = 0; band < band_count; ++band) {
            try {
                work(band);
            } catch (...) {
                ok = false;
            }
        }
        return ok;
    }
    return band_pool().run(band_count, workers, work);
}

}  // namespace tarnwick
