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
// A big-stack thread is started when a batch finds none idle, workers ahead of the batches
// that use them (eval_workers_ready), each with the largest stack the process's address-space
// and data limits leave capacity for (a quarter of what is left for a big-stack thread, an
// eighth of that for each worker), halving the request down to STACK_FLOOR when the start
// fails. Once its job is done (a worker: once no open run has tasks left for it) the thread
// gives back the stack pages the job touched below its parked frame and waits to be woken;
// it ends with the process.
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
constinit thread_local uint64_t eval_depth_stops = 0;

bool eval_thread_has_big_stack() { return t_big_stack; }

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

struct TaskRun;

struct EvalThread {
    pthread_t handle{};
    Kind kind = Kind::Worker;
    size_t stack_bytes = 0;
    char* stack_low = nullptr;  // the lowest usable address of its stack
    uint32_t depth_limit = 0;   // the depth guard its stack allows
    // Released once for each time the thread is taken from the idle ones (and once to end
    // a worker that is idle).
    std::binary_semaphore go{0};
    // A big-stack thread's job, set before `go` is released; none ends the thread.
    void (*job)(void*) = nullptr;
    void* arg = nullptr;
    std::latch* done = nullptr;
    std::exception_ptr* thrown = nullptr;  // the caller's: what the job threw
    EvalMemoryBudget* memory = nullptr;    // the caller's recalculation budget, for the job
    bool ending = false;                   // a worker's: set under Threads::lock to end it
};

// Never destroyed: parked threads outlive the program's static destructors.
struct Threads {
    std::mutex lock;
    std::vector<EvalThread*> idle[2];  // by Kind
    std::vector<EvalThread*> workers;  // every worker alive, idle or not
    uint32_t worker_depth_limit = 0;   // the lowest depth guard of the workers alive
    // Runs of tasks with tasks left that workers may join, and spent runs kept for reuse.
    std::vector<TaskRun*> open;
    std::vector<TaskRun*> spare;
    std::atomic<uint64_t> started{0};
    std::atomic<uint64_t> handed_over{0};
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

void worker_loop(EvalThread& t);

void big_stack_loop(EvalThread& t) {
    for (;;) {
        t.go.acquire();
        if (!t.job) return;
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

void* eval_thread_main(void* p) {
    EvalThread& t = *static_cast<EvalThread*>(p);
    t_depth_limit = t.depth_limit;
    t_big_stack = true;
    t_worker = t.kind == Kind::Worker;
    pthread_setname_np(pthread_self(), t_worker ? "qx-eval" : "qx-eval-stack");
    size_t size = 0;
    reported_stack(t.stack_low, size);
    eval_stack_floor = floor_of_stack(t.stack_low, size);
    if (t_worker) worker_loop(t);
    else big_stack_loop(t);
    return nullptr;
}

// Under Threads::lock: whether a pretended limit still lets a thread start (and counts it).
bool pretend_allows_start() {
    if (g_pretend.thread_starts < 0) return true;
    if (g_pretend.thread_starts == 0) return false;
    --g_pretend.thread_starts;
    return true;
}

// Under Threads::lock.
void note_worker_depth_limits(Threads& ts) {
    ts.worker_depth_limit = 0;
    for (const EvalThread* w : ts.workers)
        if (ts.worker_depth_limit == 0 || w->depth_limit < ts.worker_depth_limit) ts.worker_depth_limit = w->depth_limit;
}

// A worker starts idle; a big-stack thread is returned to the caller.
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
        t->depth_limit = eval_depth_limit_for_stack(size);
        if (kind == Kind::Worker) {
            // Listed before it runs: a worker finds itself among them.
            std::lock_guard<std::mutex> guard(ts.lock);
            ts.workers.push_back(t);
        }
        bool started = pthread_attr_setstacksize(&attr, size) == 0 &&
                       pthread_create(&t->handle, &attr, eval_thread_main, t) == 0;
        pthread_attr_destroy(&attr);
        if (kind == Kind::Worker) {
            std::lock_guard<std::mutex> guard(ts.lock);
            if (!started) ts.workers.erase(std::find(ts.workers.begin(), ts.workers.end(), t));
            note_worker_depth_limits(ts);
        }
        if (started) {
            ts.started.fetch_add(1);
            return t;
        }
    }
    delete t;
    return nullptr;
}

// An idle big-stack thread, or a new one; none when none can start.
EvalThread* take_big_stack_thread() {
    Threads& ts = threads();
    {
        std::lock_guard<std::mutex> guard(ts.lock);
        std::vector<EvalThread*>& idle = ts.idle[(int)Kind::BigStack];
        if (!idle.empty()) {
            EvalThread* t = idle.back();
            idle.pop_back();
            return t;
        }
    }
    return start_thread(Kind::BigStack);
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
    EvalThread* t = take_big_stack_thread();
    if (!t) return fn(arg);  // under this thread's depth guard
    std::latch done(1);
    std::exception_ptr thrown;
    threads().handed_over.fetch_add(1);
    hand_over(*t, fn, arg, done, thrown);
    done.wait();
    if (thrown) std::rethrow_exception(thrown);
}

// ---------------------------------------------------------------------------
// run_eval_tasks
//
// A run of tasks is put on the open list and up to as many idle workers as it may use are
// woken; the calling thread takes tasks from it too, one at a time, as does every worker that
// joins while tasks are left. Once none is left the caller waits only for the tasks under way:
// a worker woken too late finds the run spent (or gone) and goes back to wait, and no thread
// waits for it. A run belongs to the threads list, not to the caller, and is kept for reuse by
// the last thread that leaves it, so a late worker never reads a run its caller has left.
// A thread running a task is as deep as the run allows: the lowest guard of the workers, so
// a task gives the same result on whichever thread takes it.

namespace {

thread_local bool t_in_run = false;  // taking tasks of a run as its caller

struct TaskRun {
    void (*task)(void*, size_t) = nullptr;
    void* context = nullptr;
    size_t count = 0;
    EvalMemoryBudget* memory = nullptr;  // the caller's
    uint32_t depth_limit = 0;
    uint32_t joined = 0, joiners = 0;    // workers joined so far, and how many may join; under the lock
    uint32_t users = 0;                  // threads that may still read it (the caller, joined workers); under the lock
    std::atomic<size_t> next{0};
    std::atomic<uint32_t> finished{0};  // a futex word: waited on directly
    std::atomic<bool> failed{false};
};

// The tasks of the run this thread takes, until none is left, under the run's budget and depth.
void take_tasks(TaskRun& run) {
    EvalMemoryBudget* outside = eval_memory_swap(run.memory);
    uint32_t own_limit = eval_thread_depth_limit();
    t_depth_limit = std::min(own_limit, run.depth_limit);
    for (size_t i = run.next.fetch_add(1); i < run.count; i = run.next.fetch_add(1)) {
        try {
            run.task(run.context, i);
        } catch (...) {
            run.failed.store(true);
        }
        if (run.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == (uint32_t)run.count) run.finished.notify_all();
    }
    t_depth_limit = own_limit;
    eval_memory_swap(outside);
}

// Under the lock: the last thread to leave a run keeps it for reuse.
void leave_run(Threads& ts, TaskRun* run) {
    if (--run->users == 0) ts.spare.push_back(run);
}

// Under the lock: an open run this worker may join, joined.
TaskRun* join_open_run(Threads& ts) {
    for (TaskRun* run : ts.open) {
        if (run->joined >= run->joiners || run->next.load() >= run->count) continue;
        run->joined += 1;
        run->users += 1;
        return run;
    }
    return nullptr;
}

// A worker joins open runs until none is left, then waits to be woken (first on its start).
void worker_loop(EvalThread& t) {
    Threads& ts = threads();
    for (;;) {
        for (;;) {
            TaskRun* run = nullptr;
            {
                std::lock_guard<std::mutex> guard(ts.lock);
                if (t.ending) return;
                run = join_open_run(ts);
                if (!run) {
                    ts.idle[(int)Kind::Worker].push_back(&t);
                    break;
                }
            }
            take_tasks(*run);
            std::lock_guard<std::mutex> guard(ts.lock);
            leave_run(ts, run);
        }
        give_back_stack(t);
        t.go.acquire();
    }
}

void run_tasks_here(size_t count, void (*task)(void*, size_t), void* context, bool& failed) {
    bool was = t_in_run;
    t_in_run = true;
    for (size_t i = 0; i < count; ++i) {
        try {
            task(context, i);
        } catch (...) {
            failed = true;
        }
    }
    t_in_run = was;
}

struct TasksCall {
    size_t count;
    unsigned workers;
    void (*task)(void*, size_t);
    void* context;
    bool ok = true;
};

// On a thread whose stack holds what the workers' do, or none of the kind.
void run_tasks_on_workers(void* p) {
    TasksCall& call = *static_cast<TasksCall*>(p);
    Threads& ts = threads();
    std::vector<EvalThread*> woken;
    TaskRun* run = nullptr;
    bool caller_takes = true;
    {
        std::lock_guard<std::mutex> guard(ts.lock);
        if (!ts.workers.empty()) {
            caller_takes = eval_thread_depth_limit() >= ts.worker_depth_limit;
            if (ts.spare.empty()) ts.spare.push_back(new TaskRun);
            run = ts.spare.back();
            ts.spare.pop_back();
            run->task = call.task;
            run->context = call.context;
            run->count = call.count;
            run->memory = eval_memory_current();
            run->depth_limit = ts.worker_depth_limit;
            run->joined = 0;
            size_t helpers = std::min<size_t>(call.workers, call.count) - (caller_takes ? 1 : 0);
            run->joiners = (uint32_t)std::min<size_t>(helpers, ts.workers.size());
            run->users = 1;
            run->next.store(0);
            run->finished.store(0);
            run->failed.store(false);
            ts.open.push_back(run);
            std::vector<EvalThread*>& idle = ts.idle[(int)Kind::Worker];
            while (woken.size() < run->joiners && !idle.empty()) {
                woken.push_back(idle.back());
                idle.pop_back();
            }
        }
    }
    if (!run) {  // no worker could start: here, under this thread's depth guard
        bool failed = false;
        run_tasks_here(call.count, call.task, call.context, failed);
        call.ok = !failed;
        return;
    }
    for (EvalThread* w : woken) w->go.release();
    if (caller_takes) {
        bool was = t_in_run;
        t_in_run = true;
        take_tasks(*run);
        t_in_run = was;
    }
    for (uint32_t f = run->finished.load(std::memory_order_acquire); f < (uint32_t)run->count;
         f = run->finished.load(std::memory_order_acquire))
        run->finished.wait(f, std::memory_order_acquire);
    call.ok = !run->failed.load();
    std::lock_guard<std::mutex> guard(ts.lock);
    ts.open.erase(std::find(ts.open.begin(), ts.open.end(), run));
    leave_run(ts, run);
}

}  // namespace

bool run_eval_tasks(size_t count, unsigned workers, void (*task)(void*, size_t), void* context) {
    if (count == 0) return true;
    if (t_worker || t_in_run || count > UINT32_MAX) {  // here: on a worker, or taking tasks of a run already
        bool failed = false;
        run_tasks_here(count, task, context, failed);
        return !failed;
    }
    TasksCall call{count, std::max(1u, workers), task, context};
    bool deep_enough;
    {
        Threads& ts = threads();
        std::lock_guard<std::mutex> guard(ts.lock);
        deep_enough = ts.workers.empty() || eval_thread_depth_limit() >= ts.worker_depth_limit;
    }
    // A thread whose stack holds less than the workers' hands the run to a big-stack thread,
    // which takes tasks of it.
    if (deep_enough || t_big_stack) run_tasks_on_workers(&call);
    else run_with_eval_stack(run_tasks_on_workers, &call);
    return call.ok;
}

unsigned eval_workers_ready(unsigned wanted) {
    Threads& ts = threads();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(ts.lock);
            if (ts.workers.size() >= wanted) return wanted;
        }
        if (!start_thread(Kind::Worker)) break;
    }
    std::lock_guard<std::mutex> guard(ts.lock);
    return std::min<unsigned>(wanted, (unsigned)ts.workers.size());
}

// ---------------------------------------------------------------------------
// counts and pretended limits

uint64_t eval_threads_started() { return threads().started.load(); }
uint64_t eval_jobs_handed_over() { return threads().handed_over.load(); }

// Idle big-stack threads and every worker end; a worker taking tasks ends once it has taken them.
void set_eval_thread_limits(EvalThreadLimits limits) {
    Threads& ts = threads();
    std::vector<EvalThread*> ending, waking;
    {
        std::lock_guard<std::mutex> guard(ts.lock);
        std::vector<EvalThread*>& big = ts.idle[(int)Kind::BigStack];
        ending.insert(ending.end(), big.begin(), big.end());
        waking = ending;
        big.clear();
        for (EvalThread* w : ts.workers) {
            w->ending = true;
            ending.push_back(w);
        }
        std::vector<EvalThread*>& idle = ts.idle[(int)Kind::Worker];
        waking.insert(waking.end(), idle.begin(), idle.end());
        idle.clear();
        ts.workers.clear();
        note_worker_depth_limits(ts);
        g_pretend = limits;
    }
    for (EvalThread* t : waking) {
        t->job = nullptr;
        t->go.release();
    }
    for (EvalThread* t : ending) {
        pthread_join(t->handle, nullptr);
        delete t;
    }
}
