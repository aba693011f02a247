// bloomberg_session.cpp: the worker thread "bloomberg" and its desktop-API session.
//
// Index:
//   bbg_open_session
//   bbg_store_batch_error
//   bloomberg_session_thread
#include "bloomberg/bloomberg_session.h"

#include <optional>

#include "bloomberg/bloomberg_batch.h"
#include "bloomberg/bloomberg_library.h"
#include "platform/clock.h"
#include "platform/shared_library.h"

// ---------------------------------------------------------------------------
// bbg_open_session

bool bbg_open_session(BloombergSession& out, std::string& error) {
    // Each step that fails undoes the earlier ones in reverse order, the library last because the
    // destroy functions live in it. `out` is written only after the session has started, so a
    // failed call leaves it unchanged.
    void* library = bbg_load_library(error);
    if (!library) return false;
    BloombergApi api;
    if (!bbg_resolve_entry_points(library, api, error)) {
        shared_library_close(library);
        return false;
    }
    BbgOptions* options = api.blpapi_SessionOptions_create();
    if (!options) {
        shared_library_close(library);
        error = "SessionOptions_create returned null";
        return false;
    }
    api.blpapi_SessionOptions_setServerHost(options, "localhost");
    api.blpapi_SessionOptions_setServerPort(options, 8194);
    // Without a handler the session delivers its events through nextEvent only.
    BbgSession* session = api.blpapi_Session_create(options, nullptr, nullptr, nullptr);
    if (!session) {
        api.blpapi_SessionOptions_destroy(options);
        shared_library_close(library);
        error = "Session_create returned null";
        return false;
    }
    if (api.blpapi_Session_start(session) != 0) {
        // A session that never started runs nothing: freed with its options, the library goes.
        api.blpapi_Session_destroy(session);
        api.blpapi_SessionOptions_destroy(options);
        shared_library_close(library);
        error = "Session_start failed — is the Bloomberg Terminal running and logged in?";
        return false;
    }
    out.api = api;
    // Service handles of an earlier session mean nothing to the new one.
    out.services.clear();
    out.library = library;
    out.session = session;
    out.correlation_counter = 1;
    return true;
}

// ---------------------------------------------------------------------------
// bbg_store_batch_error

void bbg_store_batch_error(BloombergCache& cache, const std::vector<BloombergRequest>& batch,
                           const std::string& text) {
    BloombergResult failed;
    failed.kind = BloombergResultKind::Error;
    failed.message = text;
    bbg_with_cache(cache, [&](auto& entries) {
        // Overwrites whatever the cache holds for a request, so the error takes the place of any
        // earlier entry.
        for (const BloombergRequest& request : batch) entries.insert_or_assign(request, failed);
    });
}

// ---------------------------------------------------------------------------
// bloomberg_session_thread

void bloomberg_session_thread(BloombergReceiver requests, std::shared_ptr<BloombergCache> cache,
                              std::shared_ptr<std::atomic<bool>> changed, RepaintHandle repaint) {
    // Opened with the first batch, not at thread start, and then kept for the batches that follow.
    std::optional<BloombergSession> session;
    std::string failure;
    for (;;) {
        // Blocks while there is nothing to do; getting no request is the signal to end the thread.
        std::optional<BloombergRequest> first = channel_receive(requests);
        if (!first) break;
        std::vector<BloombergRequest> batch;
        batch.push_back(std::move(*first));
        // The window restarts after each request, so a batch keeps growing while requests arrive
        // less than BBG_BATCH_WINDOW_NS apart, and closes at the first longer gap.
        for (;;) {
            BloombergRequest next;
            if (channel_receive_until(requests, monotonic_ns() + BBG_BATCH_WINDOW_NS, next) != ChannelWait::Item)
                break;
            batch.push_back(std::move(next));
        }
        // After a failed opening the next batch tries again, so a terminal started later is picked
        // up without restarting the program.
        if (!session) {
            BloombergSession opened;
            if (bbg_open_session(opened, failure)) {
                session = std::move(opened);
                // Held only while the flag is set; it is released before the batch runs.
                std::lock_guard<std::mutex> lock(cache->mutex);
                cache->session_open = true;
            }
        }
        if (session)
            bbg_execute_batch(*session, batch, *cache);
        else
            bbg_store_batch_error(*cache, batch, failure);
        // Set after the batch's results or errors are stored and before the repaint is requested,
        // so a repaint woken by it finds the flag already raised.
        changed->store(true);
        request_repaint(repaint);
    }
}
