// The program entry. The allocator's purge delay is set before anything else.
#include <cstdio>
#ifdef QX_WITH_MIMALLOC
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#ifdef QX_WITH_MIMALLOC
    mi_option_set(mi_option_decommit_delay, 0);
#endif
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "error: the window and the command-line modes are not built yet\n");
    return 1;
}
