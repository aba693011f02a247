// table_worker.h: a worker for cache and formula tests that counts what it receives and
// answers from a table (requests it does not know stay Pending).
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bloomberg/bloomberg_client.h"

struct TableWorker {
    std::shared_ptr<BloombergClient> client;
    std::vector<std::pair<BloombergRequest, BloombergResult>> table;

    // held: requests are counted but answered only by release().
    explicit TableWorker(std::vector<std::pair<BloombergRequest, BloombergResult>> answers = {}, bool held = false);
    ~TableWorker();
    // How many times the request reached the worker.
    size_t received(const BloombergRequest& r);
    size_t received_total();
    std::vector<BloombergRequest> received_in_order();
    // Waits until `n` requests have arrived (false after the timeout).
    bool wait_received(size_t n);
    // Answers what arrived while held, and from now on answers at once.
    void release();

private:
    void answer(const BloombergRequest& r);
    std::mutex mutex_;
    bool held_ = false;
    std::vector<BloombergRequest> deferred_;
    std::vector<BloombergRequest> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

BloombergResult number_result(double x);
BloombergResult text_result(const std::string& text);
BloombergResult table_result(uint32_t rows, uint32_t cols, std::vector<BloombergScalar> values);
BloombergScalar number_scalar(double x);
BloombergScalar text_scalar(const std::string& text);
