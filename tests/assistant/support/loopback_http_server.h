// loopback_http_server.h: a plain-HTTP server on 127.0.0.1 for the AI client
// tests. It records every request and answers from a queue of canned replies.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct RecordedRequest {
    std::string method, path;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct CannedReply {
    int status = 200;
    std::string body;
    int delay_ms = 0;         // before answering (a stalled server: longer than the client waits)
    bool close_only = false;  // close the connection without a word
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void push(CannedReply reply);
    std::vector<RecordedRequest> requests();
    size_t request_count();

private:
    void serve();
    void answer(int fd);
    int listen_fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::deque<CannedReply> queue_;
    std::vector<RecordedRequest> log_;
    std::thread thread_;
};
