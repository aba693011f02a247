// standin.h: the stand-in market-data library as the tests drive it.
//
// A Standin points BLPAPI_DLL at the stand-in (or a private copy of it, whose load
// state a test can inspect without other tests' sessions in the way), writes its JSON
// configuration and reads back its call log.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bloomberg/bloomberg_session.h"
#include "support/test_support.h"

using Json = nlohmann::ordered_json;

struct Standin {
    TempDir dir;
    std::filesystem::path config_path, log_path;
    std::string library;

    // library: the stand-in build to load; private_copy: load a copy of it from dir.
    explicit Standin(const Json& config = Json::object(), const char* build = QX_BBG_STANDIN, bool private_copy = false);
    ~Standin();
    void configure(const Json& config);
    std::vector<Json> log() const;
    std::vector<Json> calls(const std::string& call) const;
    // Whether the dynamic loader holds the library now.
    bool loaded() const;
};

// A session opened on the test's thread, for driving the worker's steps directly.
struct OpenSession {
    Standin standin;
    BloombergSession session;
    explicit OpenSession(const Json& config = Json::object());
    BbgRequest* create(const char* service, const char* operation);
    std::vector<Json> sends() const { return standin.calls("Session_sendRequest"); }
};

// A worker thread on a channel of its own, joined when the test ends it.
struct TestWorker {
    BloombergSender requests;
    std::shared_ptr<BloombergCache> cache = std::make_shared<BloombergCache>();
    std::shared_ptr<std::atomic<bool>> changed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
    std::thread thread;

    TestWorker();
    ~TestWorker();
    void send(const BloombergRequest& r);
    // Drops the sending end and waits for the thread to end.
    void finish();
    // The cached state of the request, Pending when absent.
    BloombergResult result(const BloombergRequest& r);
    // Waits until the request's result is no longer Pending (false after the timeout).
    bool wait_answered(const BloombergRequest& r, std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

BloombergRequest bdp(const std::string& security, const std::string& field);
BloombergResult error_result(const std::string& message);
// Polls until pred() holds (false after the timeout).
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));
