// bloomberg_client.h: the per-workbook handle through which every consumer reaches
// market data, and the cache it shares with the worker thread.
//
// Index:
//   BloombergRequest, BloombergRequestHash
//   BloombergScalar, BloombergFieldInfo, BloombergResult
//   BloombergCache, bbg_with_cache
//   BloombergClient, new_bbg_client, start_bbg_worker
//   bbg_cached_request, bbg_store_result
//
// Readers never wait for the network: they look their request up in the cache and get
// the answer or Pending; the first look stores Pending and sends the request to the
// worker, which later writes the answer, sets `changed` and asks for a repaint.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/channel.h"
#include "platform/repaint_request.h"
#include "platform/siphash.h"

enum class BloombergRequestKind : uint8_t { Bdp, Bdh, Bql, Flds };

// Bdp: security, field. Bdh: security, field, start, end, periodicity. Bql: expression.
// Flds: query. Two requests are one key only when the kind and every text are
// byte-equal; whoever builds a request normalises its texts first.
struct BloombergRequest {
    BloombergRequestKind kind = BloombergRequestKind::Bdp;
    std::vector<std::string> texts;
    friend bool operator==(const BloombergRequest&, const BloombergRequest&) = default;
};

// Indexed by random keys drawn when the cache is made.
struct BloombergRequestHash {
    HashKey key;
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
    BloombergScalar value;                   // Value
    std::vector<BloombergScalar> values;     // Table, row by row
    uint32_t rows = 0, cols = 0;             // Table
    std::string message;                     // Error
    std::vector<BloombergFieldInfo> fields;  // Fields
};

using BloombergCacheMap = std::unordered_map<BloombergRequest, BloombergResult, BloombergRequestHash>;

// The map that readers and the worker share, behind one lock. Every change runs with
// the poisoned mark set, so a change cut short by an exception leaves the mark, and the
// next lock ends the process rather than read a half-written entry.
struct BloombergCache {
    std::mutex mutex;
    bool poisoned = false;
    BloombergCacheMap entries{0, BloombergRequestHash{random_hash_key()}};
    bool session_open = false;  // the worker loaded the library and opened its session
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

using BloombergSender = ChannelSender<BloombergRequest>;
using BloombergReceiver = ChannelReceiver<BloombergRequest>;

// Only the client holds the sending end: dropping the client ends its worker.
struct BloombergClient {
    BloombergSender requests;
    std::shared_ptr<BloombergCache> cache = std::make_shared<BloombergCache>();
    std::shared_ptr<std::atomic<bool>> changed = std::make_shared<std::atomic<bool>>(false);
};

// A client and the receiving end of its channel, for whatever serves it.
std::pair<std::shared_ptr<BloombergClient>, BloombergReceiver> new_bbg_client();

// A client served by a detached thread "bloomberg" running bloomberg_session_thread,
// which asks `repaint` for a frame after every batch. A thread that cannot start leaves
// every request Pending.
std::shared_ptr<BloombergClient> start_bbg_worker(RepaintHandle repaint);

// A copy of the cached result. A miss stores Pending and sends the request, once: the
// look-up and the insertion share one lock hold, and the send follows outside it.
BloombergResult bbg_cached_request(BloombergClient& client, const BloombergRequest& request);

// One answer under one lock hold, then the changed flag; for tests and test workers.
void bbg_store_result(BloombergClient& client, const BloombergRequest& request, BloombergResult result);
