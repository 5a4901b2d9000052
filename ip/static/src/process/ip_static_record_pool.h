// Records of one size, many of them: slots in blocks taken from malloc.
//
// A table may hold 140,000 routes and as many paths; malloc would add its
// own 8-byte header to each and round it up. A pool carves its records out
// of blocks of BLOCK bytes instead and keeps the freed slots of each block
// on the block's own list. A block whose records are all freed stays with
// the pool, idle, for the records to come: a table that loses its routes and
// gets them back finds its memory ready rather than faulting it in again
// from the system. The pool therefore holds what its peak needed.
//
// Blocks with a free slot are chained, the most recently freed into first.
// A freed record finds its block by a binary search of the blocks in
// address order: allocation costs a few steps, a free a search among the
// blocks (about 10 for 140,000 records).
//
// Single-threaded, like the route process.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

class ip_static_record_pool {
public:
    static constexpr size_t BLOCK = 64 * 1024;

    explicit ip_static_record_pool(size_t size)
        : size_((std::max(size, sizeof(void *)) + 7) & ~size_t{7}), per_block_((BLOCK - sizeof(block_td)) / size_)
    {
    }
    ~ip_static_record_pool()
    {
        for (block_td *b : blocks_)
            free(b);
    }
    ip_static_record_pool(const ip_static_record_pool &) = delete;
    ip_static_record_pool &operator=(const ip_static_record_pool &) = delete;

    // A zeroed record, or null when no memory is left.
    void *alloc()
    {
        block_td *b = open_;
        if (b == nullptr && (b = add_block()) == nullptr)
            return nullptr;
        void *slot = b->free;
        if (slot != nullptr) {
            if (b->used == 0)  // an emptied block: every slot it carved is on its list
                idle_--;
            memcpy(&b->free, slot, sizeof b->free);
        } else {
            slot = reinterpret_cast<char *>(b + 1) + size_ * b->carved++;
        }
        if (++b->used == per_block_)
            unlink(b);
        memset(slot, 0, size_);
        return slot;
    }

    void release(void *record)
    {
        if (record == nullptr)
            return;
        auto it = std::upper_bound(blocks_.begin(), blocks_.end(), record,
                                   [](const void *p, const block_td *b) { return p < static_cast<const void *>(b); });
        block_td *b = *--it;
        if (b->used-- == per_block_)
            link(b);
        if (b->used == 0)
            idle_++;
        memcpy(record, &b->free, sizeof b->free);
        b->free = record;
    }

    size_t blocks() const { return blocks_.size(); }
    // Bytes of the blocks that hold no record.
    size_t idle_bytes() const { return idle_ * BLOCK; }

private:
    struct block_td {
        block_td *prev;  // chain of blocks with a free slot
        block_td *next;
        void *free;       // freed slots, linked through their first word
        size_t used;      // records handed out
        size_t carved;    // slots handed out at least once
        size_t pad;
    };

    block_td *add_block()
    {
        auto *b = static_cast<block_td *>(malloc(BLOCK));
        if (b == nullptr)
            return nullptr;
        *b = block_td{};
        try {
            blocks_.insert(std::upper_bound(blocks_.begin(), blocks_.end(), b), b);
        } catch (const std::bad_alloc &) {
            free(b);
            return nullptr;
        }
        link(b);
        return b;
    }

    void link(block_td *b)
    {
        b->prev = nullptr;
        b->next = open_;
        if (open_ != nullptr)
            open_->prev = b;
        open_ = b;
    }

    void unlink(block_td *b)
    {
        if (b->prev != nullptr)
            b->prev->next = b->next;
        else if (open_ == b)
            open_ = b->next;
        if (b->next != nullptr)
            b->next->prev = b->prev;
        b->prev = b->next = nullptr;
    }

    const size_t size_;
    const size_t per_block_;
    std::vector<block_td *> blocks_;  // in address order
    block_td *open_ = nullptr;        // blocks with a free slot
    size_t idle_ = 0;                 // blocks that hold no record
};

// The process's pool of records of type T. A pool lives as long as the
// process: records may still be freed while the process's statics go at
// exit.
template <class T> inline ip_static_record_pool &ip_static_record_pool_of()
{
    static ip_static_record_pool *pool = new ip_static_record_pool(sizeof(T));
    return *pool;
}

// Records that come and go by the thousand (routes, paths, interface
// records, queue elements) come from their type's pool. Built with
// AddressSanitizer, each is a heap block of its own, so that a use after
// its free is caught.
#if defined(__SANITIZE_ADDRESS__)
#define IP_STATIC_RECORD_POOLS 0
#else
#define IP_STATIC_RECORD_POOLS 1
#endif

// A zeroed record, or null.
template <class T> inline T *ip_static_record_alloc()
{
#if IP_STATIC_RECORD_POOLS
    return static_cast<T *>(ip_static_record_pool_of<T>().alloc());
#else
    return static_cast<T *>(calloc(1, sizeof(T)));
#endif
}

template <class T> inline void ip_static_record_free(T *record)
{
#if IP_STATIC_RECORD_POOLS
    ip_static_record_pool_of<T>().release(record);
#else
    free(record);
#endif
}
