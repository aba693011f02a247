// eval_threads.cpp: the big-stack threads and the evaluation workers, started once and
// parked between batches.
//
// Index:
//   stack sizes: what the limits allow, the depth guard scaled to a stack
//   the threads: start, park, hand a job over, end
//   run_with_eval_stack
//   run_eval_tasks
//   counts and pretended limits
//
// A thread is started when a batch finds none idle, with the largest stack the process's
// address-space and data limits leave capacity for (a quarter of what is left for a big-stack
// thread, an eighth of that for each worker), halving the request down to STACK_FLOOR when
// the start fails. Once its job is done the thread gives back the stack pages the job
// touched below its parked frame and waits for the next job; it ends with the process.
#include "formula/calc/eval_threads.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <latch>
#include <mutex>
#include <semaphore>
#include <vector>

#include "formula/calc/eval_batch.h"
#include "formula/eval/eval.h"
#include "formula/eval/eval_memory.h"

// ---------------------------------------------------------------------------
// stack sizes: what the limits allow, the depth guard scaled to a stack

namespace {

constexpr size_t STACK_FLOOR = (size_t)1 << 20;
// Kept for the frames below the evaluation (the caller's, the batch's) when the depth
// guard is scaled to a stack.
constexpr size_t STACK_RESERVE = (size_t)256 << 10;
constexpr uint32_t DEPTH_FLOOR = 16;

enum class Kind : uint8_t { BigStack = 0, Worker = 1 };

// What tests pretend the limits are; read and written under Threads::lock.
EvalThreadLimits g_pretend;

// VmSize and VmData of /proc/self/status in bytes (0 when unreadable).
void address_space_used(uint64_t& size, uint64_t& data) {
    size = data = 0;
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmSize: %llu kB", &kb) == 1) size = (uint64_t)kb << 10;
        else if (std::sscanf(line, "VmData: %llu kB", &kb) == 1) data = (uint64_t)kb << 10;
    }
    std::fclose(f);
}

// What is left under one limit (UINT64_MAX when there is none).
uint64_t capacity_under(int resource, uint64_t used) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

size_t largest_power_of_two_within(uint64_t bytes) {
    size_t p = STACK_FLOOR;
    while (p <= bytes / 2 && p < EVAL_STACK_BYTES) p *= 2;
    return p;
}

// The stack to ask for first.
size_t stack_request(Kind kind) {
    size_t want = EVAL_STACK_BYTES;
    if (g_pretend.stack_bytes) want = std::min(want, std::max(g_pretend.stack_bytes, STACK_FLOOR));
    uint64_t size = 0, data = 0;
    address_space_used(size, data);
    uint64_t capacity = std::min(capacity_under(RLIMIT_AS, size), capacity_under(RLIMIT_DATA, data));
    if (capacity == UINT64_MAX) return want;
    uint64_t share = capacity / 4 / (kind == Kind::Worker ? MAX_EVAL_THREADS : 1);
    return std::min(want, largest_power_of_two_within(share));
}

thread_local uint32_t t_depth_limit = 0;  // 0: not worked out yet
thread_local bool t_big_stack = false;    // a thread of this file's
thread_local bool t_worker = false;

// The calling thread's stack as the system reports it: its lowest address and its size.
void reported_stack(char*& low, size_t& size) {
    low = nullptr;
    size = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* at = nullptr;
    if (pthread_attr_getstack(&attr, &at, &size) == 0) low = static_cast<char*>(at);
    else size = 0;
    pthread_attr_destroy(&attr);
}

size_t reported_stack_bytes() {
    char* low = nullptr;
    size_t size = 0;
    reported_stack(low, size);
    return size ? size : STACK_FLOOR;
}

// Capacity kept below the floor: for the frames of one level and of the functions it calls.
uintptr_t floor_of_stack(const char* low, size_t size) {
    if (!low) return 1;  // unknown: no floor
    return (uintptr_t)low + STACK_RESERVE + size / 64;
}

}  // namespace

constinit thread_local uintptr_t eval_stack_floor = 0;

uintptr_t eval_stack_floor_here() {
    char* low = nullptr;
    size_t size = 0;
    reported_stack(low, size);
    eval_stack_floor = floor_of_stack(low, size);
    return eval_stack_floor;
}

uint32_t eval_depth_limit_for_stack(size_t stack_bytes) {
    if (stack_bytes >= EVAL_STACK_BYTES) return EVAL_DEPTH_LIMIT;
    size_t usable = stack_bytes > STACK_RESERVE ? stack_bytes - STACK_RESERVE : 0;
    uint64_t limit = (uint64_t)EVAL_DEPTH_LIMIT * usable / EVAL_STACK_BYTES;
    return limit < DEPTH_FLOOR ? DEPTH_FLOOR : (uint32_t)limit;
}

uint32_t eval_thread_depth_limit() {
    if (t_depth_limit == 0) t_depth_limit = eval_depth_limit_for_stack(reported_stack_bytes());
    return t_depth_limit;
}

// ---------------------------------------------------------------------------
// the threads: start, park, hand a job over, end

namespace {

struct EvalThread {
    pthread_t handle{};
    Kind kind = Kind::Worker;
    size_t stack_bytes = 0;
    char* stack_low = nullptr;  // the lowest usable address of its stack
    std::binary_semaphore go{0};
    // The job, set before `go` is released; none ends the thread.
    void (*job)(void*) = nullptr;
    void* arg = nullptr;
    std::latch* done = nullptr;
    std::exception_ptr* thrown = nullptr;  // the caller's: what the job threw
    EvalMemoryBudget* memory = nullptr;    // the caller's recalculation budget, for the job
};

// Never destroyed: parked threads outlive the program's static destructors.
struct Threads {
    std::mutex lock;
    std::vector<EvalThread*> idle[2];  // by Kind
    unsigned workers = 0;              // workers alive, idle or not
    std::atomic<uint64_t> started{0};
};

Threads& threads() {
    static Threads* t = new Threads;
    return *t;
}

void park(EvalThread& t) {
    Threads& ts = threads();
    std::lock_guard<std::mutex> guard(ts.lock);
    ts.idle[(int)t.kind].push_back(&t);
}

// Pages a deep job touched below this frame go back to the system; the thread keeps the
// stack's address range.
[[gnu::noinline]] void give_back_stack(const EvalThread& t) {
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || !t.stack_low) return;
    uintptr_t low = ((uintptr_t)t.stack_low + (uintptr_t)page - 1) & ~((uintptr_t)page - 1);
    uintptr_t frame = (uintptr_t)__builtin_frame_address(0);
    if (frame < low + (128u << 10) || frame > (uintptr_t)t.stack_low + t.stack_bytes) return;  // not this stack
    uintptr_t high = (frame - (64u << 10)) & ~((uintptr_t)page - 1);
    // A job that stayed shallow touched nothing down there: one page tells.
    unsigned char resident = 0;
    if (mincore((void*)(high - (uintptr_t)page), (size_t)page, &resident) == 0 && !(resident & 1)) return;
    madvise((void*)low, high - low, MADV_DONTNEED);
}

void* eval_thread_main(void* p) {
    EvalThread& t = *static_cast<EvalThread*>(p);
    t_depth_limit = eval_depth_limit_for_stack(t.stack_bytes);
    t_big_stack = true;
    t_worker = t.kind == Kind::Worker;
    pthread_setname_np(pthread_self(), t_worker ? "qx-eval" : "qx-eval-stack");
    size_t size = 0;
    reported_stack(t.stack_low, size);
    eval_stack_floor = floor_of_stack(t.stack_low, size);
    for (;;) {
        t.go.acquire();
        if (!t.job) return nullptr;
        EvalMemoryBudget* outside = eval_memory_swap(t.memory);
        try {
            t.job(t.arg);
        } catch (...) {
            *t.thrown = std::current_exception();
        }
        eval_memory_swap(outside);
        std::latch* done = t.done;
        give_back_stack(t);
        park(t);  // before the count: a caller going on at once finds it idle
        done->count_down();
    }
}

// Under Threads::lock: whether a pretended limit still lets a thread start (and counts it).
bool pretend_allows_start() {
    if (g_pretend.thread_starts < 0) return true;
    if (g_pretend.thread_starts == 0) return false;
    --g_pretend.thread_starts;
    return true;
}

EvalThread* start_thread(Kind kind) {
    Threads& ts = threads();
    size_t request;
    {
        std::lock_guard<std::mutex> guard(ts.lock);
        if (!pretend_allows_start()) return nullptr;
        request = stack_request(kind);
    }
    auto* t = new EvalThread;
    t->kind = kind;
    for (size_t size = request; size >= STACK_FLOOR; size /= 2) {
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) break;
        t->stack_bytes = size;
        bool started = pthread_attr_setstacksize(&attr, size) == 0 &&
                       pthread_create(&t->handle, &attr, eval_thread_main, t) == 0;
        pthread_attr_destroy(&attr);
        if (started) {
            ts.started.fetch_add(1);
            if (kind == Kind::Worker) {
                std::lock_guard<std::mutex> guard(ts.lock);
                ts.workers += 1;
            }
            return t;
        }
    }
    delete t;
    return nullptr;
}

// An idle thread of the kind, or a new one; none when none can start.
EvalThread* take_thread(Kind kind) {
    Threads& ts = threads();
    {
        std::lock_guard<std::mutex> guard(ts.lock);
        std::vector<EvalThread*>& idle = ts.idle[(int)kind];
        if (!idle.empty()) {
            EvalThread* t = idle.back();
            idle.pop_back();
            return t;
        }
    }
    return start_thread(kind);
}

void hand_over(EvalThread& t, void (*job)(void*), void* arg, std::latch& done, std::exception_ptr& thrown) {
    t.job = job;
    t.arg = arg;
    t.done = &done;
    t.thrown = &thrown;
    t.memory = eval_memory_current();
    t.go.release();
}

}  // namespace

// ---------------------------------------------------------------------------
// run_with_eval_stack

void run_with_eval_stack(void (*fn)(void*), void* arg) {
    if (t_big_stack) return fn(arg);
    EvalThread* t = take_thread(Kind::BigStack);
    if (!t) return fn(arg);  // under this thread's depth guard
    std::latch done(1);
    std::exception_ptr thrown;
    hand_over(*t, fn, arg, done, thrown);
    done.wait();
    if (thrown) std::rethrow_exception(thrown);
}

// ---------------------------------------------------------------------------
// run_eval_tasks

namespace {

struct TaskRun {
    void (*task)(void*, size_t) = nullptr;
    void* context = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
};

void run_tasks(void* p) {
    TaskRun& run = *static_cast<TaskRun*>(p);
    for (size_t i = run.next.fetch_add(1); i < run.count; i = run.next.fetch_add(1)) {
        try {
            run.task(run.context, i);
        } catch (...) {
            run.failed.store(true);
        }
    }
}

// Up to `wanted` workers, taken from the idle ones or started.
std::vector<EvalThread*> take_workers(size_t wanted) {
    std::vector<EvalThread*> got;
    got.reserve(wanted);
    while (got.size() < wanted) {
        EvalThread* t = take_thread(Kind::Worker);
        if (!t) break;
        got.push_back(t);
    }
    return got;
}

void run_on(const std::vector<EvalThread*>& got, void (*job)(void*), void* arg) {
    std::latch done((std::ptrdiff_t)got.size());
    std::exception_ptr thrown;  // the jobs given here throw nothing
    for (EvalThread* t : got) hand_over(*t, job, arg, done, thrown);
    done.wait();
}

}  // namespace

bool run_eval_tasks(size_t count, unsigned workers, void (*task)(void*, size_t), void* context) {
    TaskRun run;
    run.task = task;
    run.context = context;
    run.count = count;
    if (count == 0) return true;
    if (t_worker) {
        run_tasks(&run);
        return !run.failed.load();
    }
    std::vector<EvalThread*> got = take_workers(std::max<size_t>(1, std::min<size_t>(workers, count)));
    if (got.empty()) run_tasks(&run);  // no worker could start: here, under this thread's depth guard
    else run_on(got, run_tasks, &run);
    return !run.failed.load();
}

unsigned eval_workers_ready(unsigned wanted) {
    Threads& ts = threads();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(ts.lock);
            if (ts.workers >= wanted) return wanted;
        }
        EvalThread* t = start_thread(Kind::Worker);
        if (!t) break;
        park(*t);
    }
    std::lock_guard<std::mutex> guard(ts.lock);
    return std::min(wanted, ts.workers);
}

// ---------------------------------------------------------------------------
// counts and pretended limits

uint64_t eval_threads_started() { return threads().started.load(); }

void set_eval_thread_limits(EvalThreadLimits limits) {
    Threads& ts = threads();
    std::vector<EvalThread*> ending;
    {
        std::lock_guard<std::mutex> guard(ts.lock);
        for (std::vector<EvalThread*>& idle : ts.idle) {
            ending.insert(ending.end(), idle.begin(), idle.end());
            idle.clear();
        }
        g_pretend = limits;
    }
    for (EvalThread* t : ending) {
        if (t->kind == Kind::Worker) {
            std::lock_guard<std::mutex> guard(ts.lock);
            ts.workers -= 1;
        }
        t->job = nullptr;
        t->go.release();
        pthread_join(t->handle, nullptr);
        delete t;
    }
}
