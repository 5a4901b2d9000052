// The heap of a daemon on transparent huge pages.
//
// A daemon's heap grows by tens of megabytes in one big commit, and on a
// virtual machine the first touch of every 4 KB page traps to the host: a
// commit of 140,000 routes spent about as long faulting its memory in as
// doing its work. The C library backs its heap with huge pages (one fault
// per 2 MB) when its tunables say so, and it reads them from the environment
// only at start. So a daemon calls sr_heap_use_huge_pages first thing in
// main: when the setting is missing it adds it and starts the same program
// again, in the same process, with the same arguments. When that fails the
// daemon goes on as it is. Under a sanitizer, whose allocator ignores the
// setting, it does nothing. Whoever starts a daemon with the tunable already
// in GLIBC_TUNABLES decides instead (glibc.malloc.hugetlb=0 keeps the heap
// on small pages, as a memory measurement without huge pages would want).
#pragma once

// The tunable and its value, as the C library spells them.
#define SR_HEAP_HUGE_PAGES_TUNABLE "glibc.malloc.hugetlb"
#define SR_HEAP_HUGE_PAGES_VALUE "1"

void sr_heap_use_huge_pages(char **argv);
