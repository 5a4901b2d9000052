// The back-references of a next hop to its paths: a set of path pointers
// in address order.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <iterator>
#include <map>

struct ip_static_path_td;

// A next hop may have as many paths as its table has routes. The pointers
// are kept in runs of up to RUN sorted slots, each run stored in the node of
// an ordered map under the lowest address it may hold (the first run under
// 0, so that every address has its run). Finding a place costs a map search
// among runs and a search and a short move inside one; a path costs about 9
// bytes while runs are full.
//
// A run that is full splits in two halves, or, when the new path continues
// an ascending stretch (it goes right behind the last one inserted) or goes
// below all the run holds, where the new path goes: the paths above it move
// to a new run and the new path ends the old one (above all it holds, it
// starts a new run of its own). Paths made in ascending or descending
// order, or in ascending stretches, thus fill their runs. A run that falls
// to a quarter joins a neighbour that has room for it.
//
// Iteration is in address order and survives changes of the set: an
// iterator that sees the set changed finds its place again from the last
// address it gave, as a search for the next greater one.
class ip_static_path_ref_set {
public:
    static constexpr uint32_t RUN = 60;
    struct run_td {
        uint32_t n = 0;
        ip_static_path_td *p[RUN];
    };
    using runs_td = std::map<ip_static_path_td *, run_td, std::less<ip_static_path_td *>>;

    class iterator {
    public:
        ip_static_path_td *operator*() const { return cur_; }
        iterator &operator++()
        {
            if (set_->version_ == version_ && i_ + 1 < run_->second.n) {
                cur_ = run_->second.p[++i_];
                return *this;
            }
            *this = set_->upper_bound(cur_);
            return *this;
        }
        bool operator==(const iterator &o) const { return cur_ == o.cur_; }
        bool operator!=(const iterator &o) const { return cur_ != o.cur_; }

    private:
        friend class ip_static_path_ref_set;
        const ip_static_path_ref_set *set_ = nullptr;
        runs_td::const_iterator run_;
        uint32_t i_ = 0;
        uint64_t version_ = 0;
        ip_static_path_td *cur_ = nullptr;  // null at the end
    };

    size_t size() const { return size_; }
    size_t runs() const { return runs_.size(); }
    bool empty() const { return size_ == 0; }
    iterator begin() const { return upper_bound(nullptr, true); }
    iterator end() const { return iterator{}; }

    // Returns whether the path was added (false when it is there already);
    // may throw std::bad_alloc, leaving the set as it was.
    bool insert(ip_static_path_td *path)
    {
        if (runs_.empty())
            runs_.emplace(nullptr, run_td{});
        auto it = run_of(path);
        run_td &r = it->second;
        uint32_t at = (uint32_t)(std::lower_bound(r.p, r.p + r.n, path) - r.p);
        if (at < r.n && r.p[at] == path)
            return false;
        if (r.n == RUN) {
            if (at == RUN) {
                auto added = runs_.emplace_hint(std::next(it), path, run_td{});
                added->second.p[0] = path;
                added->second.n = 1;
                last_ = path;
                return added_one();
            }
            // Continuing an ascending stretch, or below all the run holds,
            // the paths above the new one move to a new run under the first
            // of them and the new one ends this run; otherwise the upper
            // half moves.
            uint32_t keep = at == 0 || r.p[at - 1] == last_ ? at : RUN / 2;
            auto upper = runs_.emplace_hint(std::next(it), r.p[keep], run_td{});
            std::copy(r.p + keep, r.p + RUN, upper->second.p);
            upper->second.n = RUN - keep;
            r.n = keep;
            if (at > keep)
                return put(upper->second, at - keep, path);
        }
        return put(r, at, path);
    }

    size_t erase(ip_static_path_td *path)
    {
        if (runs_.empty())
            return 0;
        auto it = run_of(path);
        run_td &r = it->second;
        uint32_t at = (uint32_t)(std::lower_bound(r.p, r.p + r.n, path) - r.p);
        if (at == r.n || r.p[at] != path)
            return 0;
        std::copy(r.p + at + 1, r.p + r.n, r.p + at);
        r.n--;
        size_--;
        version_++;
        if (r.n <= RUN / 4)
            join(it);
        return 1;
    }

private:
    runs_td::iterator run_of(ip_static_path_td *path)
    {
        auto it = runs_.upper_bound(path);
        return --it;
    }

    bool put(run_td &r, uint32_t at, ip_static_path_td *path)
    {
        std::copy_backward(r.p + at, r.p + r.n, r.p + r.n + 1);
        r.p[at] = path;
        r.n++;
        last_ = path;
        return added_one();
    }

    bool added_one()
    {
        size_++;
        version_++;
        return true;
    }

    // A small run joins its predecessor, or takes in its successor; the
    // first run keeps its place under 0 either way.
    void join(runs_td::iterator it)
    {
        if (it != runs_.begin()) {
            auto prev = std::prev(it);
            if (prev->second.n + it->second.n <= RUN) {
                std::copy(it->second.p, it->second.p + it->second.n, prev->second.p + prev->second.n);
                prev->second.n += it->second.n;
                runs_.erase(it);
                return;
            }
        }
        auto next = std::next(it);
        if (next != runs_.end() && it->second.n + next->second.n <= RUN) {
            std::copy(next->second.p, next->second.p + next->second.n, it->second.p + it->second.n);
            it->second.n += next->second.n;
            runs_.erase(next);
        }
        if (it->second.n == 0 && runs_.size() == 1)
            runs_.erase(it);
    }

    // The first path above `after` (from the first one with `from_start`).
    iterator upper_bound(ip_static_path_td *after, bool from_start = false) const
    {
        iterator out;
        if (runs_.empty())
            return out;
        auto it = runs_.upper_bound(after);
        if (!from_start)
            --it;
        else
            it = runs_.begin();
        for (; it != runs_.end(); ++it) {
            const run_td &r = it->second;
            uint32_t at = from_start ? 0 : (uint32_t)(std::upper_bound(r.p, r.p + r.n, after) - r.p);
            if (at < r.n) {
                out.set_ = this;
                out.run_ = it;
                out.i_ = at;
                out.version_ = version_;
                out.cur_ = r.p[at];
                return out;
            }
            from_start = true;
        }
        return out;
    }

    runs_td runs_;
    size_t size_ = 0;
    uint64_t version_ = 0;
    ip_static_path_td *last_ = nullptr;  // the last one inserted
};
