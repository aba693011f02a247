// eval_threads.h: the threads formulas are evaluated on. Each is started once, with the
// largest stack the process's limits allow, and reused: the big-stack thread a batch runs
// on, and the workers that take tasks of parallel batches beside the thread that hands them over.
//
// Index:
//   eval_thread_depth_limit, eval_depth_limit_for_stack   the depth guard scaled to a stack
//   eval_stack_nearly_full                                the guard's check of the stack itself
//   eval_depth_stops, eval_thread_has_big_stack           whether a batch may run where it is
//   run_with_eval_stack                                   fn on a big-stack thread
//   run_eval_tasks                                        tasks on the caller and the workers
//   eval_workers_ready                                    workers started ahead
//   eval_threads_started, eval_jobs_handed_over           threads made, jobs handed to big-stack threads
//   EvalThreadLimits, set_eval_thread_limits              what tests pretend the limits are
#pragma once
#include <cstddef>
#include <cstdint>

// The depth guard of evaluation on the calling thread: EVAL_DEPTH_LIMIT (eval.h) on a stack
// of EVAL_STACK_BYTES, less in proportion on a smaller one. A thread of this file's knows the
// stack it was given; any other thread takes the one the system reports for it.
uint32_t eval_thread_depth_limit();
uint32_t eval_depth_limit_for_stack(size_t stack_bytes);

// The lowest frame address evaluation goes on at on this thread, some capacity above the end of
// its stack (0 until worked out). A level costs more stack in some builds (sanitizers) than
// the depth limit allows for: past this floor evaluation stops with the depth error too.
extern constinit thread_local uintptr_t eval_stack_floor;
uintptr_t eval_stack_floor_here();
inline bool eval_stack_nearly_full() {
    uintptr_t floor = eval_stack_floor ? eval_stack_floor : eval_stack_floor_here();
    return (uintptr_t)__builtin_frame_address(0) < floor;
}

// Times the depth guard stopped an evaluation on this thread: a batch run on a thread with a
// smaller stack than the big-stack thread's that stopped none gave what it gives there.
extern constinit thread_local uint64_t eval_depth_stops;
// Whether this thread is a big-stack thread or a worker of this file's.
bool eval_thread_has_big_stack();

// Runs fn(arg) on a big-stack thread and waits for it. On such a thread already (or on a
// worker), or when no thread can be had, fn runs here, under this thread's depth guard.
void run_with_eval_stack(void (*fn)(void*), void* arg);

// Runs task(context, i) for every i below count and returns once every task has run: the
// calling thread takes tasks itself, beside at most `workers` - 1 idle evaluation workers it
// wakes (`workers` when its stack holds less than theirs: a big-stack thread then takes the
// caller's part), and waits only for the tasks under way once none is left, never for a
// worker that has not started. One task runs on the caller alone. No thread is started here
// (eval_workers_ready starts them ahead); with no worker alive, the tasks run on the calling
// thread, under its own depth guard. Every task runs under the depth guard of the workers'
// stacks, whichever thread takes it. Tasks must not wait for one another: with fewer threads
// than tasks, they run one after the other. Called from a task, the tasks run on its thread.
// False when a task threw (the others still ran).
bool run_eval_tasks(size_t count, unsigned workers, void (*task)(void* context, size_t index), void* context);

// Starts workers until `wanted` are alive, as far as they can start, and returns how many
// of the wanted are (0 when none can start).
unsigned eval_workers_ready(unsigned wanted);

// Threads this file has started since the process began, and the jobs run_with_eval_stack
// handed to a big-stack thread.
uint64_t eval_threads_started();
uint64_t eval_jobs_handed_over();

// For tests: pretend the limits allow at most `stack_bytes` of stack per thread (0: no
// pretence) and at most `thread_starts` more thread starts (-1: no pretence). Idle threads
// are ended first, so the next threads are started under the new limits.
struct EvalThreadLimits {
    size_t stack_bytes = 0;
    int64_t thread_starts = -1;
};
void set_eval_thread_limits(EvalThreadLimits limits);
