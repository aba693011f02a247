// thread_census.c: a preloaded library that notes every thread a process starts.
//
// Index:
//   pthread_create: appends the program's path to the file QX_THREAD_CENSUS names, then
//   starts the thread as the next library (the sanitizer's or the C library's) does.
//
// Built and used by threaded_tests.sh only; nothing in the program or the suites links it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*start_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
    static start_fn next = 0;
    if (!next) next = (start_fn)dlsym(RTLD_NEXT, "pthread_create");
    const char* out = getenv("QX_THREAD_CENSUS");
    if (out) {
        char line[4097];
        ssize_t n = readlink("/proc/self/exe", line, sizeof line - 1);
        if (n > 0) {
            line[n++] = '\n';
            int fd = open(out, O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                (void)!write(fd, line, (size_t)n);
                close(fd);
            }
        }
    }
    return next(thread, attr, run, arg);
}
