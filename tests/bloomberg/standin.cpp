#include "bloomberg/standin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "bloomberg/bloomberg_requests.h"

Standin::Standin(const Json& config, const char* build, bool private_copy) {
    config_path = dir.path / "config.json";
    log_path = dir.path / "log.jsonl";
    library = build;
    if (private_copy) {
        std::filesystem::path copy = dir.path / "libblpapi_copy.so";
        std::filesystem::copy_file(build, copy);
        library = copy.string();
    }
    configure(config);
    setenv("BLPAPI_DLL", library.c_str(), 1);
    setenv("QX_BBG_STANDIN_CONFIG", config_path.c_str(), 1);
    setenv("QX_BBG_STANDIN_LOG", log_path.c_str(), 1);
}

Standin::~Standin() {
    unsetenv("BLPAPI_DLL");
    unsetenv("QX_BBG_STANDIN_CONFIG");
    unsetenv("QX_BBG_STANDIN_LOG");
}

void Standin::configure(const Json& config) { write_file_text(config_path, config.dump()); }

std::vector<Json> Standin::log() const {
    std::vector<Json> out;
    std::istringstream in(read_file_text(log_path));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(Json::parse(line));
    return out;
}

std::vector<Json> Standin::calls(const std::string& call) const {
    std::vector<Json> out;
    for (Json& j : log())
        if (j["call"] == call) out.push_back(std::move(j));
    return out;
}

// RTLD_NOLOAD yields a handle just when the library is already in memory. That handle still adds a
// reference, so dlclose has to give it back or the check itself would keep the library loaded.
bool Standin::loaded() const {
    void* h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);
    return true;
}

OpenSession::OpenSession(const Json& config) : standin(config) {
    std::string error;
    EXPECT_TRUE(bbg_open_session(session, error)) << error;
}

BbgRequest* OpenSession::create(const char* service, const char* operation) {
    std::string error;
    BbgService* svc = bbg_get_service(session, service, error);
    EXPECT_NE(svc, nullptr) << error;
    BbgRequest* request = nullptr;
    EXPECT_EQ(session.api.blpapi_Service_createRequest(svc, &request, operation), 0);
    return request;
}

TestWorker::TestWorker() {
    auto [tx, rx] = make_channel<BloombergRequest>();
    requests = std::move(tx);
    // The callback holds its own shared_ptr to the counter, so it does not depend on the
    // TestWorker's address or lifetime.
    auto counter = repaints;
    thread = std::thread(bloomberg_session_thread, std::move(rx), cache, changed,
                         RepaintHandle{[counter] { counter->fetch_add(1); }});
}

TestWorker::~TestWorker() { finish(); }

void TestWorker::send(const BloombergRequest& r) { channel_send(requests, r); }

void TestWorker::finish() {
    // Assigning an empty sender drops the sending end before the join. The joinable test lets the
    // destructor call this again after a test already has.
    requests = BloombergSender();
    if (thread.joinable()) thread.join();
}

BloombergResult TestWorker::result(const BloombergRequest& r) {
    return bbg_with_cache(*cache, [&](auto& entries) {
        auto it = entries.find(r);
        return it == entries.end() ? BloombergResult{} : it->second;
    });
}

bool TestWorker::wait_answered(const BloombergRequest& r, std::chrono::milliseconds timeout) {
    return eventually([&] { return result(r).kind != BloombergResultKind::Pending; }, timeout);
}

BloombergRequest bdp(const std::string& security, const std::string& field) {
    return BloombergRequest{BloombergRequestKind::Bdp, {security, field}};
}

BloombergResult error_result(const std::string& message) {
    BloombergResult r;
    r.kind = BloombergResultKind::Error;
    r.message = message;
    return r;
}

// The predicate is tried before the clock is read, so it runs at least once even with a zero
// timeout.
bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
