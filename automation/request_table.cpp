/*
 * Keeps a capped list of request records and moves each from accepted through running to done, or
 * from accepted to abandoned. claim and abandon compete for an accepted record; whichever takes
 * the mutex first wins, so a withdrawn request cannot start and a started one cannot be withdrawn.
 * Public methods lock mutex_ and then use the _locked helpers, which must not lock again because
 * std::mutex is not recursive.
 */
#include "automation/request_table.h"

namespace agentdrive {

const char* request_state_name(RequestState state) {
    switch (state) {
        case RequestState::accepted:
            return "accepted";
        case RequestState::running:
            return "running";
        case RequestState::done:
            return "done";
        case RequestState::abandoned:
            return "abandoned";
    }
    return "?";
}

std::ptrdiff_t RequestTable::find_locked(const std::string& key) const {
    // The index is signed so that the loop can pass 0 and end at -1, also for an empty table.
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(records_.size()) - 1; i >= 0; --i) {
        if (records_[static_cast<size_t>(i)].key == key) return i;
    }
    return -1;
}

void RequestTable::append_locked(const std::string& key, const JsonValue& id,
                                 const std::string& cmd, RequestState state) {
    records_.push_back(RequestRecord{key, id, cmd, state, {}});
    // The new record is accepted or running, so pruning cannot erase it.
    prune_locked();
}

void RequestTable::prune_locked() {
    // Accepted and running records are never erased, so the table may stay
    // above its cap until requests finish.
    while (records_.size() > cap_) {
        // With a cap of 2 and records done, running, accepted, the done one goes; with running,
        // accepted, accepted nothing can go and the loop must return, or it would never end.
        auto finished = records_.begin();
        while (finished != records_.end() && finished->state != RequestState::done &&
               finished->state != RequestState::abandoned) {
            ++finished;
        }
        if (finished == records_.end()) return;
        records_.erase(finished);
    }
}

bool RequestTable::accept(const std::string& key, const JsonValue& id, const std::string& cmd,
                          RequestState* state) {
    // One lock spans the search and the append, which keeps keys unique.
    std::lock_guard lock(mutex_);
    const std::ptrdiff_t found = find_locked(key);
    if (found >= 0) {
        if (state) *state = records_[static_cast<size_t>(found)].state;
        return false;
    }
    append_locked(key, id, cmd, RequestState::accepted);
    return true;
}

ClaimResult RequestTable::claim(const std::string& key, const JsonValue& id, const std::string& cmd,
                                std::string* reply) {
    std::lock_guard lock(mutex_);
    const std::ptrdiff_t found = find_locked(key);
    // An id that accept never saw, or whose record was pruned, starts as running at once.
    if (found < 0) {
        append_locked(key, id, cmd, RequestState::running);
        return ClaimResult::run;
    }
    RequestRecord& record = records_[static_cast<size_t>(found)];
    // Checked before the state, so an id reused for another command never gets the first command's
    // reply.
    if (record.cmd != cmd) return ClaimResult::conflict;
    switch (record.state) {
        case RequestState::accepted:
            record.state = RequestState::running;
            return ClaimResult::run;
        case RequestState::running:
            return ClaimResult::running;
        case RequestState::done:
            if (reply) *reply = record.reply;
            return ClaimResult::done;
        case RequestState::abandoned:
            if (reply) *reply = record.reply;
            return ClaimResult::abandoned;
    }
    return ClaimResult::running;
}

void RequestTable::complete(const std::string& key, const std::string& reply) {
    std::lock_guard lock(mutex_);
    const std::ptrdiff_t found = find_locked(key);
    if (found < 0) return;
    RequestRecord& record = records_[static_cast<size_t>(found)];
    if (record.state != RequestState::running) return;
    record.state = RequestState::done;
    record.reply = reply;
}

bool RequestTable::abandon(const std::string& key, const std::string& reply) {
    std::lock_guard lock(mutex_);
    const std::ptrdiff_t found = find_locked(key);
    if (found < 0) return false;
    RequestRecord& record = records_[static_cast<size_t>(found)];
    if (record.state != RequestState::accepted) return false;
    record.state = RequestState::abandoned;
    record.reply = reply;
    return true;
}

std::optional<RequestRecord> RequestTable::lookup(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const std::ptrdiff_t found = find_locked(key);
    if (found < 0) return std::nullopt;
    // Returned as a copy, because a reference could dangle once the lock is released.
    return records_[static_cast<size_t>(found)];
}

std::vector<RequestRecord> RequestTable::recent() const {
    constexpr size_t recent_count = 20;
    std::lock_guard lock(mutex_);
    // 25 records give 5; the test keeps the unsigned subtraction from wrapping when there are
    // fewer than 20.
    const size_t first = records_.size() > recent_count ? records_.size() - recent_count : 0;
    return std::vector<RequestRecord>(records_.begin() + static_cast<std::ptrdiff_t>(first),
                                      records_.end());
}

size_t RequestTable::size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

}  // namespace agentdrive
