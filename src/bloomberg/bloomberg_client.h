// bloomberg_client.h: the per-workbook handle of the market-data worker, as the formula
// engine sees it.
//
// Index:
//   BloombergRequest, BloombergScalar, BloombergFieldInfo, BloombergResult
//   BloombergClient
//   bbg_cached_request
//   fn_bloomberg, bbg_date_argument
//
// The client here has no worker: requests it has not seen are recorded as Pending and
// appended to `sent`, where the worker (or a test) picks them up and answers through
// bbg_store_result. Usable from several evaluation threads at once.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

enum class BloombergRequestKind : uint8_t { Bdp, Bdh, Bql, Flds };

// Bdp: security, field. Bdh: security, field, start, end, periodicity. Bql: expression.
// Flds: query. Texts are compared byte for byte.
struct BloombergRequest {
    BloombergRequestKind kind = BloombergRequestKind::Bdp;
    std::vector<std::string> texts;
    friend bool operator==(const BloombergRequest&, const BloombergRequest&) = default;
};
struct BloombergRequestHash {
    size_t operator()(const BloombergRequest& r) const;
};

struct BloombergScalar {
    bool is_number = false;
    double number = 0;
    std::string text;
};

struct BloombergFieldInfo {
    std::string mnemonic, description, datatype;
};

enum class BloombergResultKind : uint8_t { Pending, Value, Table, Error, Fields };

struct BloombergResult {
    BloombergResultKind kind = BloombergResultKind::Pending;
    BloombergScalar value;                 // Value
    std::vector<BloombergScalar> values;   // Table, row by row
    uint32_t rows = 0, cols = 0;           // Table
    std::string message;                   // Error
    std::vector<BloombergFieldInfo> fields;  // Fields
};

// The map that readers and the worker share, behind one lock. Every change runs with
// the poisoned mark set, so a change cut short by an exception leaves the mark, and the
// next lock ends the process rather than read a half-written entry.
struct BloombergCache {
    std::mutex mutex;
    bool poisoned = false;
    std::unordered_map<BloombergRequest, BloombergResult, BloombergRequestHash> entries;
};

[[noreturn]] void bbg_cache_poisoned();

// Runs f(entries) under the lock, with the poisoned mark held while it runs.
template <class F>
auto bbg_with_cache(BloombergCache& cache, F&& f) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.poisoned) bbg_cache_poisoned();
    cache.poisoned = true;
    if constexpr (std::is_void_v<decltype(f(cache.entries))>) {
        f(cache.entries);
        cache.poisoned = false;
    } else {
        auto out = f(cache.entries);
        cache.poisoned = false;
        return out;
    }
}

struct BloombergClient {
    std::mutex mutex;
    std::unordered_map<BloombergRequest, BloombergResult, BloombergRequestHash> cache;
    std::vector<BloombergRequest> sent;  // requests handed to the worker, in order
    std::atomic<bool> changed{false};
};

// A copy of the cached result; on a miss stores Pending, sends the request and returns Pending.
BloombergResult bbg_cached_request(BloombergClient& client, const BloombergRequest& request);
// The worker's side: stores an answer and sets the changed flag.
void bbg_store_result(BloombergClient& client, const BloombergRequest& request, BloombergResult result);
