// bloomberg_session.h: the worker thread "bloomberg" and its desktop-API session.
//
// Index:
//   BloombergSession, bbg_open_session
//   bloomberg_session_thread   batching, opening, answering, the changed flag
//   bbg_store_batch_error      a failed open answers the whole batch
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bloomberg/bloomberg_api.h"
#include "bloomberg/bloomberg_client.h"
#include "platform/channel.h"
#include "platform/repaint_request.h"

// Requests that arrive within this gap of the previous one travel in one batch.
constexpr uint64_t BBG_BATCH_WINDOW_NS = 25'000'000;
// How long one request may wait for its reply before the wait counts as failed; longer
// than the longest blocking call (45 s), so those give up first.
constexpr uint64_t BBG_REPLY_DEADLINE_NS = 60'000'000'000ull;

// Owned by the worker thread alone.
struct BloombergSession {
    BloombergApi api;
    std::unordered_map<std::string, BbgService*> services;
    void* library = nullptr;
    BbgSession* session = nullptr;
    uint64_t correlation_counter = 1;
    uint64_t awaited_correlation = 0;  // the request whose reply bbg_read_reply waits for
    uint64_t reply_deadline_ns = BBG_REPLY_DEADLINE_NS;
};

// Loads the library, binds it and starts a session to the terminal on localhost:8194.
// Any failure frees what was made (the options, a session that did not start) and
// unloads the library, so that a retry starts clean.
bool bbg_open_session(BloombergSession& out, std::string& error);

// The body of the thread that start_bbg_worker runs. Ends once every sender is gone and
// the queue is drained. An opened library stays loaded after the thread ends.
void bloomberg_session_thread(BloombergReceiver requests, std::shared_ptr<BloombergCache> cache,
                              std::shared_ptr<std::atomic<bool>> changed, RepaintHandle repaint);

// Every request of the batch gets Error(text), under one lock hold.
void bbg_store_batch_error(BloombergCache& cache, const std::vector<BloombergRequest>& batch,
                           const std::string& text);
