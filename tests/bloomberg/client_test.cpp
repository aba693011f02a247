// The request cache: one send per key, copies out, answers kept, many readers at once.
#include <gtest/gtest.h>

#include "bloomberg/standin.h"
#include "bloomberg/table_worker.h"

using namespace std::chrono_literals;

// Exercises the request cache through bbg_cached_request: the first look at a key sends it to the
// worker and returns Pending, and later looks read whatever the cache holds by then. A TableWorker
// stands at the other end in most tests and counts what it receives, which is how a duplicate send
// is caught. Answers arrive on another thread, so the tests poll with eventually() or wait for a
// count before they check. The last test runs the real worker thread against a Standin, from its
// start to its end.
TEST(BloombergCache, TheFirstLookSendsAndLaterLooksOnlyRead) {
    BloombergRequest known = bdp("IBM US Equity", "BAD_FIELD");
    TableWorker worker({{known, error_result("invalid field")}});
    BloombergClient& c = *worker.client;
    BloombergRequest pending = bdp("IBM US Equity", "PX_LAST");
    EXPECT_EQ(bbg_cached_request(c, pending).kind, BloombergResultKind::Pending);
    EXPECT_EQ(bbg_cached_request(c, pending).kind, BloombergResultKind::Pending);
    EXPECT_EQ(bbg_cached_request(c, known).kind, BloombergResultKind::Pending);
    ASSERT_TRUE(eventually([&] { return bbg_cached_request(c, known).kind == BloombergResultKind::Error; }));
    EXPECT_EQ(bbg_cached_request(c, known).message, "invalid field");
    EXPECT_TRUE(c.changed->load());
    // Keys differ by any byte: the field's case makes another request.
    bbg_cached_request(c, bdp("IBM US Equity", "px_last"));
    ASSERT_TRUE(worker.wait_received(3));
    // The counts below are upper limits too: the pause gives a surplus send time to arrive before
    // they are read.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(worker.received(pending), 1u);
    EXPECT_EQ(worker.received(known), 1u);
    EXPECT_EQ(worker.received(bdp("IBM US Equity", "px_last")), 1u);
    // Clearing the cache makes the next look send again.
    bbg_with_cache(*c.cache, [](BloombergCacheMap& e) { e.clear(); });
    EXPECT_EQ(bbg_cached_request(c, pending).kind, BloombergResultKind::Pending);
    ASSERT_TRUE(eventually([&] { return worker.received(pending) == 2; }));
}

// Emptying the returned copy must not touch the cached table, whose two values are still there on
// the next look.
TEST(BloombergCache, ATableComesOutAsAWholeCopy) {
    BloombergRequest q{BloombergRequestKind::Bql, {"q"}};
    TableWorker worker({{q, table_result(2, 1, {text_scalar("a"), number_scalar(1)})}});
    ASSERT_TRUE(eventually([&] { return bbg_cached_request(*worker.client, q).kind == BloombergResultKind::Table; }));
    BloombergResult copy = bbg_cached_request(*worker.client, q);
    copy.values.clear();
    EXPECT_EQ(bbg_cached_request(*worker.client, q).values.size(), 2u);
}

// With the receiver destroyed nobody can take a request. A look must still return Pending, both
// when the key is already in the cache and after the clear, when it is new again.
TEST(BloombergCache, AClientWithoutAWorkerStaysPendingAndNeverFails) {
    auto [client, rx] = new_bbg_client();
    { BloombergReceiver gone = std::move(rx); }  // as when the thread could not start
    for (int i = 0; i < 3; i++) EXPECT_EQ(bbg_cached_request(*client, bdp("A", "PX")).kind, BloombergResultKind::Pending);
    bbg_with_cache(*client->cache, [](BloombergCacheMap& e) { e.clear(); });
    EXPECT_EQ(bbg_cached_request(*client, bdp("A", "PX")).kind, BloombergResultKind::Pending);
}

TEST(BloombergCache, ManyReadersOfOneKeySendItOnce) {
    TableWorker worker;
    std::vector<std::thread> readers;
    // The readers spin on this flag until they are released together, which makes their first
    // looks at the key collide. A gap between checking for the key and inserting it would then
    // show as a second send.
    std::atomic<bool> go{false};
    for (int t = 0; t < 8; t++)
        readers.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 2000; i++) bbg_cached_request(*worker.client, bdp("A", "PX"));
        });
    go.store(true);
    for (auto& r : readers) r.join();
    ASSERT_TRUE(worker.wait_received(1));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(worker.received_total(), 1u);
}

TEST(BloombergCache, AnAnswerArrivingBetweenLooksIsNeverOverwritten) {
    // The worker answers every request at once while readers keep looking: each key
    // must end answered and have been sent exactly once.
    std::vector<std::pair<BloombergRequest, BloombergResult>> table;
    // Each key gets its own number and is answerable at once, so answers land while the readers
    // are still looking.
    for (int k = 0; k < 200; k++) table.push_back({bdp("S" + std::to_string(k), "PX"), number_result(k)});
    TableWorker worker(table);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&] {
            // Four readers, 20 rounds and 200 keys make 16,000 looks, which must cause 200 sends.
            for (int round = 0; round < 20; round++)
                for (int k = 0; k < 200; k++) bbg_cached_request(*worker.client, bdp("S" + std::to_string(k), "PX"));
        });
    for (auto& r : readers) r.join();
    ASSERT_TRUE(worker.wait_received(200));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(worker.received_total(), 200u);
    for (int k = 0; k < 200; k++) {
        // A Pending entry written over an answer would stay Pending, since the key is not sent
        // again; the wait would then run out and fail the test.
        ASSERT_TRUE(eventually([&] {
            return bbg_cached_request(*worker.client, bdp("S" + std::to_string(k), "PX")).kind == BloombergResultKind::Value;
        }));
    }
}

// Two caches hash the same request differently, while one cache must agree with itself or its
// lookups would miss.
TEST(BloombergCache, TheHashIsSeededPerCache) {
    BloombergCache a, b;
    BloombergRequest r = bdp("IBM US Equity", "PX_LAST");
    EXPECT_NE(a.entries.hash_function()(r), b.entries.hash_function()(r));
    EXPECT_EQ(a.entries.hash_function()(r), a.entries.hash_function()(r));
    // The texts are length-prefixed: moving a byte between fields changes the key's hash.
    EXPECT_NE(a.entries.hash_function()(bdp("ab", "c")), a.entries.hash_function()(bdp("a", "bc")));
}

TEST(BloombergWorkerThread, StartsNamedBloombergAndEndsWithItsClient) {
    Standin standin(Json{{"reference", {{"A", {{"PX", 2}}}}}});
    // Atomic because the repaint callback may run on the worker's thread while the test reads the
    // count.
    std::atomic<int> repaints{0};
    std::shared_ptr<BloombergClient> client = start_bbg_worker(RepaintHandle{[&] { repaints++; }});
    EXPECT_EQ(bbg_cached_request(*client, bdp("A", "PX")).kind, BloombergResultKind::Pending);
    // The thread shows in the process's task list under its name while it runs.
    EXPECT_TRUE(eventually([] {
        // Linux lists a process's threads here, and comm holds the thread's name followed by a
        // newline.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            if (read_file_text(task.path() / "comm") == "bloomberg\n") return true;
        return false;
    }));
    ASSERT_TRUE(eventually([&] { return bbg_cached_request(*client, bdp("A", "PX")).kind == BloombergResultKind::Value; }));
    // One answered request asks for one repaint. The wait is needed because the value can be
    // visible before the callback has run.
    EXPECT_TRUE(eventually([&] { return repaints.load() == 1; }));
    // A weak pointer watches the cache without keeping it alive, so it expires once the client and
    // the worker have both let go.
    std::weak_ptr<BloombergCache> cache = client->cache;
    client.reset();
    // The worker drops its share of the cache when it ends.
    EXPECT_TRUE(eventually([&] { return cache.expired(); }));
}
