/*
 * Runs a background thread that takes requests off the client's channel, records each one, and
 * either answers it from `table` or sets it aside until release(). An answer is written into the
 * client's cache and then flagged through `changed`. The thread and the calling test share the
 * record, the deferred list and the held flag, all under one mutex.
 */
#include "bloomberg/table_worker.h"

#include "bloomberg/standin.h"
#include "platform/clock.h"

TableWorker::TableWorker(std::vector<std::pair<BloombergRequest, BloombergResult>> answers, bool held)
    : table(std::move(answers)), held_(held) {
    auto [c, rx] = new_bbg_client();
    client = c;
    thread_ = std::thread([this, rx = std::move(rx)]() mutable {
        // Polls, so the thread also ends while a workbook still holds the client.
        while (!stop_.load()) {
            BloombergRequest r;
            // The deadline lies 5 ms ahead, so an idle channel still lets the loop look at `stop_`
            // regularly.
            ChannelWait got = channel_receive_until(rx, monotonic_ns() + 5'000'000, r);
            if (got == ChannelWait::Closed) break;
            if (got != ChannelWait::Item) continue;
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(r);
            if (held_) deferred_.push_back(r);
            else answer(r);
        }
    });
}

void TableWorker::answer(const BloombergRequest& r) {
    // Called with the mutex held. The loop does not stop at a match, so of two entries for one
    // request the later wins; without a match nothing is stored.
    for (const auto& [request, result] : table) {
        if (request == r) {
            bbg_with_cache(*client->cache, [&](BloombergCacheMap& e) { e.insert_or_assign(r, result); });
            client->changed->store(true);
        }
    }
}

// The lock covers both the flag and the drain, so a request is either deferred and answered here,
// or recorded later and answered at once.
void TableWorker::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    for (const BloombergRequest& r : deferred_) answer(r);
    deferred_.clear();
}

TableWorker::~TableWorker() {
    // The flag must be set before the join, or the thread could keep polling and the join never
    // return.
    stop_.store(true);
    thread_.join();
}

size_t TableWorker::received(const BloombergRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const BloombergRequest& s : seen_) n += s == r;
    return n;
}

size_t TableWorker::received_total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
}

std::vector<BloombergRequest> TableWorker::received_in_order() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

bool TableWorker::wait_received(size_t n) {
    return eventually([&] { return received_total() >= n; });
}

BloombergScalar number_scalar(double x) {
    BloombergScalar s;
    s.is_number = true;
    s.number = x;
    return s;
}

BloombergScalar text_scalar(const std::string& text) {
    BloombergScalar s;
    s.text = text;
    return s;
}

BloombergResult number_result(double x) {
    BloombergResult r;
    r.kind = BloombergResultKind::Value;
    r.value = number_scalar(x);
    return r;
}

BloombergResult text_result(const std::string& text) {
    BloombergResult r;
    r.kind = BloombergResultKind::Value;
    r.value = text_scalar(text);
    return r;
}

BloombergResult table_result(uint32_t rows, uint32_t cols, std::vector<BloombergScalar> values) {
    BloombergResult r;
    r.kind = BloombergResultKind::Table;
    r.rows = rows;
    r.cols = cols;
    r.values = std::move(values);
    return r;
}
