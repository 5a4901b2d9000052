// The heap of a daemon: on transparent huge pages, and kept between bursts.
//
// A daemon's heap grows by tens of megabytes in one big commit or interface
// bulk, and on a virtual machine the first touch of every 4 KB page traps
// to the host: a commit of 140,000 routes spent about as long faulting its
// memory in as doing its work. sr_heap_setup cuts that three ways:
//
// - Huge pages (one fault per 2 MB). The C library reads this setting from
//   its tunables in the environment, only at start. So sr_heap_setup, called
//   first thing in main, adds it when it is missing and starts the same
//   program again, in the same process, with the same arguments; when that
//   fails the daemon goes on as it is. Whoever starts a daemon with the
//   tunable already in GLIBC_TUNABLES decides instead
//   (glibc.malloc.hugetlb=0 keeps the heap on small pages, as a memory
//   measurement without huge pages would want).
// - A kept heap. Left to itself, malloc gives the top of the heap back after
//   a big deletion, and the next burst faults every page of it in again; a
//   big buffer takes a fresh mapping each time. Up to SR_HEAP_KEEP_BYTES of
//   free heap stay, and buffers below that size come from the heap: what a
//   daemon once needed it will need again.
// - One heap. malloc gives other threads heaps of their own, which it does
//   not ask huge pages for: every thread allocates from the main heap.
//
// Under a sanitizer, whose allocator ignores all of it, it does nothing.
#pragma once

// The tunable and its value, as the C library spells them.
#define SR_HEAP_HUGE_PAGES_TUNABLE "glibc.malloc.hugetlb"
#define SR_HEAP_HUGE_PAGES_VALUE "1"
#define SR_HEAP_KEEP_BYTES (32 << 20)

void sr_heap_setup(char **argv);
