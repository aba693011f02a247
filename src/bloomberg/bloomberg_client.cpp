// bloomberg_client.cpp: the per-workbook handle of the market-data worker.
//
// Index:
//   BloombergRequestHash
//   new_bbg_client, start_bbg_worker
//   bbg_cached_request, bbg_store_result
#include "bloomberg/bloomberg_client.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bloomberg/bloomberg_session.h"

size_t BloombergRequestHash::operator()(const BloombergRequest& r) const {
    SipHash h = siphash_begin(key);
    uint8_t kind = (uint8_t)r.kind;
    siphash_add(h, &kind, 1);
    for (const std::string& t : r.texts) siphash_add_text(h, t);
    return (size_t)siphash_finish(h);
}

void bbg_cache_poisoned() {
    std::fputs("fatal: the market-data cache was left half-written by a failed update\n", stderr);
    std::abort();
}

// ---------------------------------------------------------------------------
// new_bbg_client, start_bbg_worker

std::pair<std::shared_ptr<BloombergClient>, BloombergReceiver> new_bbg_client() {
    auto [tx, rx] = make_channel<BloombergRequest>();
    auto client = std::make_shared<BloombergClient>();
    client->requests = std::move(tx);
    return {std::move(client), std::move(rx)};
}

std::shared_ptr<BloombergClient> start_bbg_worker(RepaintHandle repaint) {
    auto [client, rx] = new_bbg_client();
    try {
        std::thread worker([rx = std::move(rx), cache = client->cache, changed = client->changed,
                            repaint = std::move(repaint)]() mutable {
            pthread_setname_np(pthread_self(), "bloomberg");
            bloomberg_session_thread(std::move(rx), std::move(cache), std::move(changed), std::move(repaint));
        });
        worker.detach();
    } catch (const std::system_error&) {
        // No thread: the receiving end went with the closure, so sends fail and every
        // request stays Pending.
    }
    return client;
}

// ---------------------------------------------------------------------------
// bbg_cached_request, bbg_store_result

BloombergResult bbg_cached_request(BloombergClient& client, const BloombergRequest& request) {
    bool inserted = false;
    BloombergResult found = bbg_with_cache(*client.cache, [&](BloombergCacheMap& entries) {
        auto [it, fresh] = entries.try_emplace(request);
        inserted = fresh;
        return it->second;
    });
    // Only the look that stored Pending sends: an answer written between two looks is
    // never overwritten and asked again.
    if (inserted) channel_send(client.requests, request);
    return found;
}

void bbg_store_result(BloombergClient& client, const BloombergRequest& request, BloombergResult result) {
    bbg_with_cache(*client.cache, [&](BloombergCacheMap& entries) { entries.insert_or_assign(request, std::move(result)); });
    client.changed->store(true);
}
