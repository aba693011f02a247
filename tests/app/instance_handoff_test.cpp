// The single-instance handoff on the loopback interface, on ports of the
// tests' own: the wire format, the trimming, the repaints, the client's
// give-up, and what one peer may cost the running instance.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/instance_handoff.h"
#include "platform/clock.h"
#include "platform/tcp_socket.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A listener thread on a free port, its inbox and a count of its repaints.
struct TestInstance {
    InstanceListener listener;
    uint16_t port = 0;
    ChannelReceiver<std::string> inbox;
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
    std::thread thread;

    explicit TestInstance(InstanceLimits limits = {}) {
        std::optional<InstanceListener> l = bind_instance_listener_on_port(0);
        EXPECT_TRUE(l);
        listener = *l;
        port = tcp_local_port(listener.fd);
        auto [tx, rx] = make_channel<std::string>();
        inbox = std::move(rx);
        RepaintHandle repaint{[r = repaints] { r->fetch_add(1); }};
        thread = std::thread(instance_listener_loop, listener, std::move(tx), std::move(repaint), limits);
    }
    ~TestInstance() {
        shutdown(listener.fd, SHUT_RDWR);  // wakes the accept, which ends the loop
        thread.join();
        tcp_close(listener.fd);
    }
    // Paths that arrived within `wait`, once `count` are there or the time is up.
    std::vector<std::string> paths(size_t count, std::chrono::milliseconds wait = 3000ms) {
        std::vector<std::string> out;
        uint64_t deadline = monotonic_ns() + (uint64_t)wait.count() * 1000000;
        std::string p;
        while (out.size() < count && channel_receive_until(inbox, deadline, p) == ChannelWait::Item) out.push_back(p);
        return out;
    }
};

// A raw peer: connects, writes, reads what comes back until the server closes.
struct Peer {
    int fd = -1;
    explicit Peer(uint16_t port) { fd = tcp_connect_loopback(port, 1000); }
    ~Peer() { tcp_close(fd); }
    void send(std::string_view bytes) { tcp_write_all(fd, bytes); }
    void finish() { shutdown(fd, SHUT_WR); }
    // Everything until end of stream (or `wait`); `closed` tells whether the end came.
    std::string read_all(bool* closed = nullptr, std::chrono::milliseconds wait = 5000ms) {
        std::string out;
        char buf[4096];
        uint64_t deadline = monotonic_ns() + (uint64_t)wait.count() * 1000000;
        if (closed) *closed = false;
        for (;;) {
            uint64_t now = monotonic_ns();
            if (now >= deadline) return out;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, (int)((deadline - now) / 1000000) + 1) <= 0) continue;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                return out;
            }
            out.append(buf, (size_t)n);
        }
    }
};

// Waits until every connection thread is done: the repaint count settles.
void settle() { std::this_thread::sleep_for(100ms); }

}  // namespace

TEST(InstanceHandoff, PathLinesArriveTrimmedAndEmptyOnesAreSkipped) {
    TempDir dir;
    write_file_text(dir.path / "a.csv", "1\n");
    write_file_text(dir.path / "b c.csv", "2\n");
    TestInstance instance;
    Peer peer(instance.port);
    ASSERT_GE(peer.fd, 0);
    peer.send("  TESSAROLUNE-OPEN-v1  \r\n");
    peer.send("  " + (dir.path / "a.csv").string() + " \r\n\r\n   \n\t" + (dir.path / "b c.csv").string());
    peer.finish();
    EXPECT_EQ(peer.read_all(), "OK\n") << "the handshake with spaces and a carriage return is accepted";
    EXPECT_EQ(instance.paths(2), (std::vector<std::string>{(dir.path / "a.csv").string(), (dir.path / "b c.csv").string()}));
    settle();
    EXPECT_EQ(instance.repaints->load(), 1) << "once per connection, not per path";
}

TEST(InstanceHandoff, WrongHandshakesAreClosedWithoutReply) {
    TestInstance instance;
    for (const char* hello : {"tessarolune-open-v1\n", "TESSAROLUNE-OPEN-v2\n", "\n", "TESSAROLUNE-OPEN-v1 x\n",
                              "TESSAROLUNE-\xff-v1\n"}) {
        Peer peer(instance.port);
        peer.send(hello);
        bool closed = false;
        EXPECT_EQ(peer.read_all(&closed), "") << hello;
        EXPECT_TRUE(closed) << hello;
    }
    EXPECT_EQ(instance.repaints->load(), 0);
}

TEST(InstanceHandoff, RepaintOnlyWhenAPathArrived) {
    TempDir dir;
    write_file_text(dir.path / "a.csv", "1\n");
    TestInstance instance;
    {
        Peer peer(instance.port);
        peer.send("TESSAROLUNE-OPEN-v1\n");
        peer.finish();
        EXPECT_EQ(peer.read_all(), "OK\n");
    }
    settle();
    EXPECT_EQ(instance.repaints->load(), 0) << "the handshake alone";
    ASSERT_TRUE(send_paths_on_port({(dir.path / "a.csv").string(), (dir.path / "a.csv").string()}, instance.port));
    EXPECT_EQ(instance.paths(2).size(), 2u);
    settle();
    EXPECT_EQ(instance.repaints->load(), 1) << "two paths, one repaint";
}

// The client's side of the wire, read by a server of the test's own.
TEST(InstanceHandoff, ClientSendsAbsolutePathsAndGivesUp) {
    int listen_fd = tcp_listen_loopback(0, 8);
    ASSERT_GE(listen_fd, 0);
    uint16_t port = tcp_local_port(listen_fd);

    // A server that accepts and never answers: false after the 500 ms wait.
    uint64_t start = monotonic_ns();
    EXPECT_FALSE(send_paths_on_port({"a.csv"}, port));
    double waited = (double)(monotonic_ns() - start) / 1e9;
    EXPECT_GE(waited, 0.45);
    EXPECT_LT(waited, 3.0);
    int stale = tcp_accept(listen_fd);
    tcp_close(stale);

    // A server that answers " OK \r": relative paths joined to the working folder,
    // bytes that are not UTF-8 as U+FFFD, absolute ones as typed.
    TempDir dir;
    fs::path old_cwd = fs::current_path();
    fs::current_path(dir.path);
    std::string received;
    std::thread server([&] {
        int fd = tcp_accept(listen_fd);
        SocketLineReader reader;
        reader.fd = fd;
        std::string line;
        socket_read_line(reader, line, 1 << 16);
        received += line;
        tcp_write_all(fd, " OK \r\n");
        while (socket_read_line(reader, line, 1 << 16) == SocketLine::Line) received += line;
        tcp_close(fd);
    });
    bool sent = send_paths_on_port({"rel.csv", "sub/x\xff.csv", "/abs/path.xlsx"}, port);
    server.join();
    fs::current_path(old_cwd);
    EXPECT_TRUE(sent);
    std::string cwd = fs::canonical(dir.path).string();
    EXPECT_EQ(received, "TESSAROLUNE-OPEN-v1\n" + cwd + "/rel.csv\n" + cwd + "/sub/x\xEF\xBF\xBD.csv\n/abs/path.xlsx\n");

    // Anything but OK, and nothing listening.
    std::thread wrong([&] {
        int fd = tcp_accept(listen_fd);
        tcp_write_all(fd, "NO\n");
        tcp_close(fd);
    });
    EXPECT_FALSE(send_paths_on_port({"a.csv"}, port));
    wrong.join();
    tcp_close(listen_fd);
    EXPECT_FALSE(send_paths_on_port({"a.csv"}, port)) << "refused";
}

// Only absolute paths of existing regular files go on; a device, a FIFO, a
// folder, a relative or a missing path is skipped without being opened.
TEST(InstanceHandoff, OnlyRegularFilesAreTaken) {
    TempDir dir;
    write_file_text(dir.path / "ok.csv", "1\n");
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    TestInstance instance;
    Peer peer(instance.port);
    peer.send("TESSAROLUNE-OPEN-v1\n/dev/zero\n" + (dir.path / "fifo").string() + "\n" + dir.path.string() +
              "\nok.csv\n" + (dir.path / "missing.csv").string() + "\n" + (dir.path / "ok.csv").string() + "\n");
    peer.finish();
    EXPECT_EQ(peer.read_all(), "OK\n");
    EXPECT_EQ(instance.paths(2, 500ms), (std::vector<std::string>{(dir.path / "ok.csv").string()}));
}

// What one peer may cost: a silent connection is closed after the read
// time-out, an endless line at the line cap, a long list after the path cap,
// connections past the thread cap at once.
TEST(InstanceHandoff, PeersAreBounded) {
    TempDir dir;
    write_file_text(dir.path / "a.csv", "1\n");
    InstanceLimits limits;
    limits.read_timeout_ms = 300;
    limits.max_paths = 5;
    limits.max_connections = 3;
    TestInstance instance(limits);

    {
        Peer silent(instance.port);
        uint64_t start = monotonic_ns();
        bool closed = false;
        EXPECT_EQ(silent.read_all(&closed), "");
        EXPECT_TRUE(closed) << "a peer that sends nothing";
        double waited = (double)(monotonic_ns() - start) / 1e9;
        EXPECT_GE(waited, 0.25);
        EXPECT_LT(waited, 3.0);
    }
    {
        Peer flood(instance.port);
        flood.send("TESSAROLUNE-OPEN-v1\n");
        std::string mib(1 << 20, 'a');
        flood.send(mib);  // may fail part way once the server has closed
        bool closed = false;
        flood.read_all(&closed);
        EXPECT_TRUE(closed) << "a 1 MiB line without a line feed";
    }
    {
        Peer many(instance.port);
        std::string lines = "TESSAROLUNE-OPEN-v1\n";
        for (int i = 0; i < 8; i++) lines += (dir.path / "a.csv").string() + "\n";
        many.send(lines);
        many.finish();
        many.read_all();
        EXPECT_EQ(instance.paths(8, 500ms).size(), 5u) << "the path cap";
    }
    {
        std::vector<std::unique_ptr<Peer>> idle;
        for (int i = 0; i < 3; i++) idle.push_back(std::make_unique<Peer>(instance.port));
        std::this_thread::sleep_for(50ms);
        Peer extra(instance.port);
        bool closed = false;
        uint64_t start = monotonic_ns();
        extra.read_all(&closed, 250ms);
        EXPECT_TRUE(closed) << "past the thread cap";
        EXPECT_LT((double)(monotonic_ns() - start) / 1e9, 0.2) << "at once";
    }
}

// With the real limits, 100 idle connections leave space for a handoff.
TEST(InstanceHandoff, IdleConnectionsDoNotStopAHandoff) {
    TempDir dir;
    write_file_text(dir.path / "a.csv", "1\n");
    TestInstance instance;
    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < 100; i++) {
        idle.push_back(std::make_unique<Peer>(instance.port));
        ASSERT_GE(idle.back()->fd, 0);
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(send_paths_on_port({(dir.path / "a.csv").string()}, instance.port));
    EXPECT_EQ(instance.paths(1), (std::vector<std::string>{(dir.path / "a.csv").string()}));
}

// A connection has two seconds to send its handshake, however it drips: a full house of
// idle connections frees its places, and a handoff after them goes through.
TEST(InstanceHandoff, HandshakeHasTwoSeconds) {
    TempDir dir;
    write_file_text(dir.path / "a.csv", "1\n");
    InstanceLimits limits;
    ASSERT_EQ(limits.handshake_timeout_ms, 2000);
    TestInstance instance;
    {
        // A byte every 300 ms never lets the handshake line end.
        Peer drip(instance.port);
        uint64_t start = monotonic_ns();
        bool closed = false;
        const std::string handshake = "TESSAROLUNE-OPEN-v1";
        for (size_t i = 0; !closed && monotonic_ns() - start < 4000000000ull; i = (i + 1) % handshake.size()) {
            drip.send(handshake.substr(i, 1));
            drip.read_all(&closed, 300ms);
        }
        double waited = (double)(monotonic_ns() - start) / 1e9;
        EXPECT_TRUE(closed) << "a handshake dripped byte by byte";
        EXPECT_GE(waited, 1.7);
        EXPECT_LT(waited, 3.0);
    }
    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < limits.max_connections; i++) {
        idle.push_back(std::make_unique<Peer>(instance.port));
        ASSERT_GE(idle.back()->fd, 0);
    }
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(send_paths_on_port({(dir.path / "a.csv").string()}, instance.port));
    EXPECT_EQ(instance.paths(1), (std::vector<std::string>{(dir.path / "a.csv").string()}));
}

// A path with a NUL or a line break inside is refused: the bytes before a NUL would name
// a file already open under another text.
TEST(InstanceHandoff, PathsWithNulOrLineBreaksAreRefused) {
    TempDir dir;
    const std::string a = (dir.path / "a.csv").string();
    write_file_text(a, "1\n");
    TestInstance instance;
    Peer peer(instance.port);
    peer.send("TESSAROLUNE-OPEN-v1\n" + a + std::string(1, '\0') + "x\n" + a + "\r" + a + "\n" + a + "\n");
    peer.finish();
    EXPECT_EQ(peer.read_all(), "OK\n");
    EXPECT_EQ(instance.paths(3, 500ms), (std::vector<std::string>{a}));
}
