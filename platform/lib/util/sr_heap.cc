#include "sr_heap.h"

#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SR_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SR_HEAP_SANITIZED 1
#endif
#endif

#ifndef SR_HEAP_SANITIZED
static void keep_heap()
{
    (void)mallopt(M_TRIM_THRESHOLD, SR_HEAP_KEEP_BYTES);
    (void)mallopt(M_MMAP_THRESHOLD, SR_HEAP_KEEP_BYTES);
    (void)mallopt(M_ARENA_MAX, 1);
}

// Adds the huge-page tunable and starts the program again; returns only
// when it is there already or the program could not be started again.
static void start_with_huge_pages(char **argv)
{
    if (argv == nullptr || argv[0] == nullptr)
        return;
    const char *now = getenv("GLIBC_TUNABLES");
    // Present already (set by us before the second start, or by whoever
    // started the daemon, who then decided): nothing to do.
    if (now != nullptr && strstr(now, SR_HEAP_HUGE_PAGES_TUNABLE "=") != nullptr)
        return;
    std::string tunables = now != nullptr && now[0] != '\0' ? std::string(now) + ":" : std::string();
    tunables += SR_HEAP_HUGE_PAGES_TUNABLE "=" SR_HEAP_HUGE_PAGES_VALUE;
    if (setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0)
        return;
    // The program's own file by its name, not through /proc/self/exe, so
    // the process keeps its name (the kernel takes it from the file's).
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0 || (size_t)n >= sizeof self - 1)
        return;
    self[n] = '\0';
    execv(self, argv);
    // Not started again: go on with the heap as it is.
}
#endif

void sr_heap_setup(char **argv)
{
#ifdef SR_HEAP_SANITIZED
    (void)argv;
#else
    start_with_huge_pages(argv);
    keep_heap();
#endif
}
