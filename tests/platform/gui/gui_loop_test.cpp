// The window loop with a fake event source: it sleeps until input or a due
// repaint request, and a request from another thread wakes it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "platform/gui/gui_host.h"
#include "platform/gui/gui_loop.h"

namespace {

// Blocks like glfwWaitEvents until woken; reports every block so the test
// knows the loop is asleep without measuring time.
struct FakeSource {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false, close = false, input_on_wake = false;
    int blocking_waits = 0;
    std::vector<double> timeouts;
    GuiLoop* loop = nullptr;

    static void wait(void* user, double timeout) {
        FakeSource& s = *(FakeSource*)user;
        std::unique_lock<std::mutex> lock(s.m);
        s.timeouts.push_back(timeout);
        if (timeout == 0) return;
        s.blocking_waits++;
        s.cv.notify_all();
        auto ready = [&] { return s.woken || s.close; };
        if (timeout < 0)
            s.cv.wait(lock, ready);
        else
            s.cv.wait_for(lock, std::chrono::duration<double>(timeout), ready);
        if (s.woken && s.input_on_wake) {
            s.loop->input_arrived = true;
            s.input_on_wake = false;
        }
        s.woken = false;
    }
    static bool should_close(void* user) {
        FakeSource& s = *(FakeSource*)user;
        std::lock_guard<std::mutex> lock(s.m);
        return s.close;
    }
    static void frame(void*) {}
    static void wake(void* user) {
        FakeSource& s = *(FakeSource*)user;
        std::lock_guard<std::mutex> lock(s.m);
        s.woken = true;
        s.cv.notify_all();
    }
    // Waits (generously) until the loop has gone to sleep `n` times in all.
    bool asleep(int n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(60), [&] { return blocking_waits >= n; });
    }
};

}  // namespace

TEST(GuiLoop, SleepsUntilInputOrARequest) {
    GuiHost host;
    FakeSource src;
    GuiLoop loop;
    src.loop = &loop;
    loop.source = GuiLoopSource{FakeSource::wait, FakeSource::should_close, FakeSource::frame, &src};
    host.repaint->wake = FakeSource::wake;
    host.repaint->wake_user = &src;
    std::thread runner([&] { run_gui_loop(loop, host); });

    ASSERT_TRUE(src.asleep(1));
    EXPECT_EQ(loop.frames_run, (uint64_t)SETTLE_FRAMES + 1) << "the first frames lay the window out";
    EXPECT_LT(src.timeouts.back(), 0) << "nothing pending: it waits without limit";

    // A wake-up with nothing to show runs no frame.
    FakeSource::wake(&src);
    ASSERT_TRUE(src.asleep(2));
    EXPECT_EQ(loop.frames_run, (uint64_t)SETTLE_FRAMES + 1);

    // A request from another thread wakes it for one frame.
    std::thread worker([&] { request_repaint(*host.repaint); });
    worker.join();
    ASSERT_TRUE(src.asleep(3));
    EXPECT_EQ(loop.frames_run, (uint64_t)SETTLE_FRAMES + 2);

    // Input runs a frame and the settling ones.
    {
        std::lock_guard<std::mutex> lock(src.m);
        src.input_on_wake = true;
    }
    FakeSource::wake(&src);
    ASSERT_TRUE(src.asleep(4));
    EXPECT_EQ(loop.frames_run, (uint64_t)2 * SETTLE_FRAMES + 3);

    // A delayed request: the loop sleeps at most until its deadline, then draws.
    uint64_t before = loop.frames_run;
    std::thread later([&] { request_repaint_after(*host.repaint, 0.02); });
    later.join();
    ASSERT_TRUE(src.asleep(6));
    {
        std::lock_guard<std::mutex> lock(src.m);
        bool bounded = false;
        for (double t : src.timeouts) bounded |= t > 0 && t <= 0.02;
        EXPECT_TRUE(bounded) << "a wait was bounded by the deadline";
    }
    EXPECT_EQ(loop.frames_run, before + 1);

    {
        std::lock_guard<std::mutex> lock(src.m);
        src.close = true;
        src.cv.notify_all();
    }
    runner.join();
}

TEST(GuiRepaint, EarliestDeadlineWinsAndIsTakenOnce) {
    GuiRepaint r;
    int wakes = 0;
    r.wake = [](void* u) { ++*(int*)u; };
    r.wake_user = &wakes;
    EXPECT_FALSE(take_due_repaint(r, monotonic_ns()));
    request_repaint_after(r, 100.0);
    EXPECT_EQ(wakes, 1);
    uint64_t far = r.deadline_ns.load();
    request_repaint_after(r, 200.0);
    EXPECT_EQ(r.deadline_ns.load(), far) << "a later request does not move an earlier deadline";
    EXPECT_EQ(wakes, 1) << "nor wakes the window";
    EXPECT_FALSE(take_due_repaint(r, monotonic_ns()));
    request_repaint(r);
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(take_due_repaint(r, monotonic_ns()));
    EXPECT_FALSE(take_due_repaint(r, monotonic_ns())) << "taken once; the far request was superseded";
    EXPECT_EQ(r.deadline_ns.load(), REPAINT_NONE);
}
