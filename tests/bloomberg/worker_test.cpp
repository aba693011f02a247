// The worker thread: batching by the 25 ms window, opening the session lazily,
// answering failed opens, the changed flag and the end of the thread.
#include <gtest/gtest.h>

#include "bloomberg/standin.h"

using namespace std::chrono_literals;

static const Json START_FAILS = {{"fail", {{"session_start", true}}}};
static const char* START_FAILED = "Session_start failed — is the Bloomberg Terminal running and logged in?";

// With the start failing, every batch tries to open the session once, so the stand-in's
// option objects count the batches.
static size_t batches(const Standin& standin) { return standin.calls("SessionOptions_create").size(); }

TEST(BloombergWorker, RequestsCloseTogetherShareABatchAndLaterOnesDoNot) {
    // Gaps well inside and well outside the 25 ms window, so that a busy machine's late
    // wake-ups do not move a request across it.
    struct Case {
        std::chrono::milliseconds gap;
        size_t batches;
    } cases[] = {{5ms, 1}, {80ms, 2}};
    for (const Case& c : cases) {
        Standin standin(START_FAILS);
        TestWorker worker;
        worker.send(bdp("A", "PX_LAST"));
        std::this_thread::sleep_for(c.gap);
        worker.send(bdp("B", "PX_LAST"));
        ASSERT_TRUE(worker.wait_answered(bdp("A", "PX_LAST")));
        ASSERT_TRUE(worker.wait_answered(bdp("B", "PX_LAST")));
        worker.finish();
        EXPECT_EQ(batches(standin), c.batches) << c.gap.count() << " ms apart";
        EXPECT_EQ(worker.repaints->load(), (int)c.batches);
    }
}

TEST(BloombergWorker, AStreamWithoutGapsSendsNothingUntilItStops) {
    // A busy machine can oversleep a 4 ms pause past the window: such a stream had a gap,
    // so it is sent again (a few times at most) until one has none.
    for (int attempt = 0;; attempt++) {
        Standin standin(START_FAILS);
        TestWorker worker;
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration widest{};
        for (int i = 0; i < 15; i++) {
            worker.send(bdp("S" + std::to_string(i), "PX_LAST"));
            auto now = std::chrono::steady_clock::now();
            widest = std::max(widest, now - last);
            last = now;
            std::this_thread::sleep_for(4ms);
        }
        widest = std::max(widest, std::chrono::steady_clock::now() - last);
        size_t sent_early = batches(standin);
        bool changed_early = worker.changed->load();
        if (widest >= 20ms && attempt < 4) {
            worker.finish();
            continue;
        }
        EXPECT_EQ(sent_early, 0u) << "widest gap " << std::chrono::duration<double, std::milli>(widest).count() << " ms";
        EXPECT_FALSE(changed_early);
        ASSERT_TRUE(worker.wait_answered(bdp("S14", "PX_LAST")));
        worker.finish();
        EXPECT_EQ(batches(standin), 1u);
        for (int i = 0; i < 15; i++) EXPECT_EQ(worker.result(bdp("S" + std::to_string(i), "PX_LAST")).message, START_FAILED);
        return;
    }
}

TEST(BloombergWorker, AFailedOpenAnswersTheBatchAndIsRetriedOnlyWithTheNextBatch) {
    Standin standin(START_FAILS);
    TestWorker worker;
    worker.send(bdp("A", "PX_LAST"));
    worker.send(bdp("A", "PX_LAST"));  // a duplicate: one entry
    worker.send(bdp("A", "VOLUME"));
    ASSERT_TRUE(worker.wait_answered(bdp("A", "VOLUME")));
    EXPECT_TRUE(eventually([&] { return worker.changed->load(); }));
    EXPECT_EQ(bbg_with_cache(*worker.cache, [](auto& e) { return e.size(); }), 2u);
    EXPECT_EQ(worker.result(bdp("A", "PX_LAST")).kind, BloombergResultKind::Error);
    EXPECT_EQ(worker.result(bdp("A", "PX_LAST")).message, START_FAILED);
    EXPECT_FALSE(bbg_with_cache(*worker.cache, [&](auto&) { return worker.cache->session_open; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(batches(standin), 1u);  // idle: no retry without requests

    // The terminal is back: the next batch opens the session.
    worker.changed->store(false);
    standin.configure(Json::object());
    worker.send(bdp("B", "PX_LAST"));
    ASSERT_TRUE(worker.wait_answered(bdp("B", "PX_LAST")));
    EXPECT_TRUE(eventually([&] { return worker.changed->load(); }));
    worker.send(bdp("C", "PX_LAST"));
    ASSERT_TRUE(worker.wait_answered(bdp("C", "PX_LAST")));
    worker.finish();
    EXPECT_EQ(batches(standin), 2u);  // opened once, then kept for later batches
    EXPECT_EQ(standin.calls("Session_start").size(), 2u);
    EXPECT_EQ(worker.repaints->load(), 3);
    EXPECT_TRUE(bbg_with_cache(*worker.cache, [&](auto&) { return worker.cache->session_open; }));
}

TEST(BloombergWorker, WithoutTheLibraryEveryBatchFailsWithTheLoadText) {
    setenv("BLPAPI_DLL", "/nonexistent/libx.so", 1);
    TestWorker worker;
    worker.send(bdp("A", "PX_LAST"));
    ASSERT_TRUE(worker.wait_answered(bdp("A", "PX_LAST")));
    std::this_thread::sleep_for(40ms);
    worker.send(bdp("B", "PX_LAST"));
    ASSERT_TRUE(worker.wait_answered(bdp("B", "PX_LAST")));
    worker.finish();
    for (const char* s : {"A", "B"}) {
        BloombergResult r = worker.result(bdp(s, "PX_LAST"));
        EXPECT_EQ(r.kind, BloombergResultKind::Error);
        EXPECT_EQ(r.message.rfind("could not load libblpapi3_64.so (/nonexistent/libx.so: ", 0), 0u) << r.message;
    }
    EXPECT_EQ(worker.repaints->load(), 2);
    unsetenv("BLPAPI_DLL");
}

TEST(BloombergWorker, DroppedWithQueuedRequestsAnswersThemAndEnds) {
    Standin standin(START_FAILS);
    TestWorker worker;
    for (const char* s : {"A", "B", "C"}) worker.send(bdp(s, "PX_LAST"));
    worker.finish();  // returns only once the thread has ended
    for (const char* s : {"A", "B", "C"}) EXPECT_EQ(worker.result(bdp(s, "PX_LAST")).message, START_FAILED);
    EXPECT_TRUE(worker.changed->load());
}

TEST(BloombergWorker, TheLibraryStaysLoadedAfterAWorkerWithASessionEnds) {
    Standin standin(Json::object(), QX_BBG_STANDIN, true);
    {
        TestWorker worker;
        worker.send(bdp("A", "PX_LAST"));
        ASSERT_TRUE(worker.wait_answered(bdp("A", "PX_LAST")));
        worker.finish();
    }
    EXPECT_EQ(standin.calls("Session_start").size(), 1u);
    EXPECT_TRUE(standin.loaded());
}
