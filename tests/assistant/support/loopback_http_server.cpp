// loopback_http_server.cpp: one connection at a time, HTTP/1.1 with
// Content-Length bodies, "Connection: close" on every answer.
#include "assistant/support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>

// Serves canned HTTP answers on a loopback port from one background thread, a connection at a
// time. The constructor binds and listens before it starts that thread, so the port is known as
// soon as the object exists. serve() accepts a connection and hands it to answer(), which reads
// one request, logs it, takes the front canned reply and sends it. Test threads share queue_ and
// log_ with the serving thread under mutex_, and the atomic stop_ ends its waiting loops.
LoopbackHttpServer::LoopbackHttpServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
    addr.sin_port = 0;
    bind(listen_fd_, (sockaddr*)&addr, sizeof addr);
    listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(listen_fd_, (sockaddr*)&addr, &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stop_ = true;
    // Join before closing: serve() goes on polling listen_fd_ until it sees stop_.
    thread_.join();
    close(listen_fd_);
}

void LoopbackHttpServer::push(CannedReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(reply));
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

size_t LoopbackHttpServer::request_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.size();
}

void LoopbackHttpServer::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 50 ms limit brings the loop back to check stop_ when no client connects.
        if (poll(&p, 1, 50) <= 0) continue;
        int fd = accept(listen_fd_, nullptr, nullptr);
        if (fd < 0) continue;
        answer(fd);
        close(fd);
    }
}

// Appends one chunk of at most 4096 bytes to buf. False means end of stream, an error or a stop,
// so the callers' loops end there.
static bool read_some(int fd, std::string& buf, std::atomic<bool>& stop) {
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, 50);
        if (r < 0) return false;
        if (r == 0) continue;
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buf.append(chunk, (size_t)n);
        return true;
    }
    return false;
}

void LoopbackHttpServer::answer(int fd) {
    std::string buf;
    size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!read_some(fd, buf, stop_)) return;
    RecordedRequest req;
    std::string head = buf.substr(0, head_end);
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
    req.method = first.substr(0, sp1);
    req.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        size_t e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Lower case makes the content-length lookup below work however the client spells the
            // header.
            for (char& c : name) c = (char)std::tolower((unsigned char)c);
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ') v++;
            req.headers[name] = line.substr(v);
        }
        pos = e + 2;
    }
    size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    // Reading the head may have taken in part of the body as well; those bytes start the body
    // here.
    std::string body = buf.substr(head_end + 4);
    while (body.size() < length)
        if (!read_some(fd, body, stop_)) break;
    req.body = body.substr(0, length);
    // This 500 goes out when the test has queued nothing.
    CannedReply reply;
    reply.status = 500;
    reply.body = "no canned reply";
    {
        // The request is logged before the delay, and the lock is released before the sleep, so a
        // test can see a request whose answer is still held back.
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(req);
        if (!queue_.empty()) {
            reply = queue_.front();
            queue_.pop_front();
        }
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.delay_ms);
    while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (reply.close_only || stop_) return;
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\nContent-Type: application/json\r\n" +
                      "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
    size_t sent = 0;
    while (sent < out.size()) {
        // MSG_NOSIGNAL turns a client that has hung up into an error return instead of a SIGPIPE
        // that would end the test process. send may take part of the data, hence the loop.
        ssize_t n = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
    }
}
