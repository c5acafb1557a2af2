#pragma once

// The record of identified automation requests: each id runs at most once,
// its reply can be fetched again, a request withdrawn before it started never
// runs, and recent fates can be asked for. The server thread accepts and
// withdraws requests, the user-interface thread claims and completes them;
// every operation runs under one plain lock and calls nothing outside the
// table while it holds it.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "automation/json_value.h"

namespace agentdrive {

enum class RequestState : int32_t {
    accepted = 0,
    running = 1,
    done = 2,
    abandoned = 3,
};

// "accepted", "running", "done", "abandoned"; "?" for any other value.
const char* request_state_name(RequestState state);

struct RequestRecord {
    // The id written as compact JSON: the string id a gives "a" with quotes.
    std::string key;
    JsonValue id;
    std::string cmd;
    RequestState state = RequestState::accepted;
    // The reply line once done or abandoned; empty before.
    std::string reply;
};

enum class ClaimResult : int32_t {
    run = 0,
    running = 1,
    done = 2,
    abandoned = 3,
    conflict = 4,
};

class RequestTable {
public:
    // Records beyond this count are pruned, oldest done or abandoned first.
    static constexpr size_t default_cap = 512;

    explicit RequestTable(size_t cap = default_cap) : cap_(cap) {}

    // Appends an accepted record and returns true; when the key is known,
    // reports its state through `state` and changes nothing.
    bool accept(const std::string& key, const JsonValue& id, const std::string& cmd,
                RequestState* state = nullptr);
    // Decides whether an identified request runs; `reply` receives the stored
    // reply of a done or abandoned record.
    ClaimResult claim(const std::string& key, const JsonValue& id, const std::string& cmd,
                      std::string* reply = nullptr);
    // running -> done with the reply; otherwise nothing.
    void complete(const std::string& key, const std::string& reply);
    // accepted -> abandoned with the reply: true; otherwise nothing: false.
    bool abandon(const std::string& key, const std::string& reply);
    std::optional<RequestRecord> lookup(const std::string& key) const;
    // The last 20 records, oldest first.
    std::vector<RequestRecord> recent() const;
    size_t size() const;

private:
    // Index of the record with the key, searched newest first, or -1.
    std::ptrdiff_t find_locked(const std::string& key) const;
    void append_locked(const std::string& key, const JsonValue& id, const std::string& cmd,
                       RequestState state);
    void prune_locked();

    mutable std::mutex mutex_;
    // Oldest first; no two records share a key.
    std::vector<RequestRecord> records_;
    size_t cap_;
};

}  // namespace agentdrive
