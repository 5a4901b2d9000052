// Radix tree: searches, walks and deletions for both key widths, checked
// against a plain sorted list of the same prefixes.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "radix.h"

namespace {

// Owns the key bytes that its own rt_node.rt_key points to, so a Route must stay at one address
// while it is in a tree. Having rt first is what lets callbacks cast an rt_entry_t pointer back to
// the Route.
struct Route {
    rt_entry_t rt;  // first, as the tree requires
    uint8_t key[16];
    uint32_t len;
    std::string name;
};

// Global because a test reads it after the tree has called count_free; reset it just before the
// deletion being counted.
int g_freed;
// The tree calls this for an entry it has let go. The ctx is the owner's live list or null; the
// pointer leaves that list before the Route is deleted, so live never holds a dangling pointer.
void count_free(rt_entry_t *e, void *ctx)
{
    g_freed++;
    auto *owner = static_cast<std::vector<Route *> *>(ctx);
    if (owner != nullptr)
        owner->erase(std::remove(owner->begin(), owner->end(), reinterpret_cast<Route *>(e)), owner->end());
    delete reinterpret_cast<Route *>(e);
}

// Parses "10.0.0.0/8" or "2001:db8::/32" into a key of the given width.
Route *make(const std::string &text)
{
    auto *r = new Route{};
    // The name keeps the text as written, host bits included, so comparing names shows which
    // stored Route the tree returned.
    r->name = text;
    auto slash = text.find('/');
    std::string addr = text.substr(0, slash);
    r->len = (uint32_t)std::stoul(text.substr(slash + 1));
    // IPv4 is tried first; inet_pton rejects IPv6 text there, and the second call then fills all
    // 16 bytes. An IPv4 key uses the first 4 bytes and leaves the others zero.
    if (inet_pton(AF_INET, addr.c_str(), r->key) != 1) {
        EXPECT_EQ(inet_pton(AF_INET6, addr.c_str(), r->key), 1) << text;
    }
    r->rt.rt_node.rt_key = r->key;
    return r;
}

// Turns a miss into "none", so that hits and misses compare as plain strings.
std::string name_of(rt_entry_t *e)
{
    return e == nullptr ? "none" : reinterpret_cast<Route *>(e)->name;
}

// Couples a tree with the list of Routes it holds. The tree is given the addresses of aux and
// live, so a Tree must not be copied or moved.
struct Tree {
    rt_aux_t aux;
    rt_root_t root;
    std::vector<Route *> live;

    explicit Tree(uint32_t bits)
    {
        rt_aux_init(&aux, count_free, &live);
        EXPECT_EQ(rt_root_init(&root, bits, &aux), RT_OK);
    }
    ~Tree()
    {
        // The loop advances because each rt_delete runs count_free, which takes the Route out of
        // live; front() is therefore a different Route each time.
        while (!live.empty()) {
            Route *r = live.front();
            EXPECT_EQ(rt_delete(&root, r->key, r->len), RT_OK);
        }
        // With no prefix left, the inner nodes must have been given back too, before the root is
        // destroyed.
        EXPECT_EQ(rt_glue_bytes(&root), 0u);
        rt_root_destroy(&root);
    }
    int add(const std::string &text)
    {
        // On RT_OK the Route belongs to the tree and is freed through count_free. On any other
        // result, such as a duplicate, the tree did not take it and it is deleted here.
        Route *r = make(text);
        int rc = rt_insert(&root, &r->rt, r->len);
        if (rc == RT_OK)
            live.push_back(r);
        else
            delete r;
        return rc;
    }
    std::string search(const std::string &text)
    {
        // The query Route only carries a parsed key and length. It is never inserted, so it is
        // freed here; lookup and del do the same.
        Route *q = make(text);
        std::string s = name_of(rt_search(&root, q->key, q->len));
        delete q;
        return s;
    }
    std::string lookup(const std::string &text)
    {
        Route *q = make(text);
        std::string s = name_of(rt_lookup(&root, q->key, q->len));
        delete q;
        return s;
    }
    int del(const std::string &text)
    {
        Route *q = make(text);
        int rc = rt_delete(&root, q->key, q->len);
        delete q;
        return rc;
    }
};

// Returning 0 keeps the walk going; a nonzero value would end it and come back from the walk call.
int collect(rt_entry_t *e, void *arg)
{
    static_cast<std::vector<std::string> *>(arg)->push_back(name_of(e));
    return 0;
}

std::vector<std::string> walk(Tree &t)
{
    std::vector<std::string> out;
    EXPECT_EQ(rt_walktree(&t.root, collect, &out), 0);
    return out;
}

std::vector<std::string> subwalk(Tree &t, const std::string &text)
{
    std::vector<std::string> out;
    Route *q = make(text);
    EXPECT_EQ(rt_walksubtree(&t.root, q->key, q->len, collect, &out), 0);
    delete q;
    return out;
}

// One address width with its prefixes and expected answers, so that a single test body serves IPv4
// and IPv6.
struct Family {
    uint32_t bits;
    // Order matters beyond the walk: the test takes element 0 as the default route and element 1
    // as the prefix to insert twice.
    std::vector<std::string> stored;  // in walk order
    // {query, exact-search answer, longest-match answer}
    std::vector<std::array<std::string, 3>> queries;
    // Must be one of the stored prefixes, since the test deletes it by name; inside lists it
    // first, followed by what lies under it.
    std::string subtree;
    std::vector<std::string> inside;
    std::string outside;  // covered by the default route alone
};

const Family kV4 = {
    32,
    {"0.0.0.0/0", "10.0.0.0/8", "10.0.0.0/16", "10.0.0.1/32", "10.0.0.2/32", "10.128.0.0/9", "11.0.0.0/8",
     "192.168.1.0/24", "255.255.255.255/32"},
    {
        {"10.0.0.0/8", "10.0.0.0/8", "10.0.0.0/8"},
        {"10.0.0.1/32", "10.0.0.1/32", "10.0.0.1/32"},
        {"10.0.0.3/32", "none", "10.0.0.0/16"},
        {"10.1.0.0/16", "none", "10.0.0.0/8"},
        {"10.200.0.0/16", "none", "10.128.0.0/9"},
        {"10.0.0.0/12", "none", "10.0.0.0/8"},  // a length with no node of its own
        {"12.0.0.0/8", "none", "0.0.0.0/0"},
        {"0.0.0.0/0", "0.0.0.0/0", "0.0.0.0/0"},
        {"255.255.255.255/32", "255.255.255.255/32", "255.255.255.255/32"},
        {"255.255.255.254/32", "none", "0.0.0.0/0"},
        {"192.168.1.77/24", "192.168.1.0/24", "192.168.1.0/24"},  // host bits do not count
    },
    "10.0.0.0/8",
    {"10.0.0.0/8", "10.0.0.0/16", "10.0.0.1/32", "10.0.0.2/32", "10.128.0.0/9"},
    "12.0.0.0/8",
};

// Mirrors the IPv4 cases at 128 bits, with branches at bit 32 (2001:db8:8000::/33) and in the last
// bit of a /128.
const Family kV6 = {
    128,
    {"::/0", "2001:db8::/32", "2001:db8::/64", "2001:db8::1/128", "2001:db8:0:1::/64", "2001:db8:8000::/33",
     "fe80::/10", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128"},
    {
        {"2001:db8::1/128", "2001:db8::1/128", "2001:db8::1/128"},
        {"2001:db8::2/128", "none", "2001:db8::/64"},
        {"2001:db8:0:2::/64", "none", "2001:db8::/32"},
        {"2001:db8:ffff::/48", "none", "2001:db8:8000::/33"},
        {"2001:db9::/32", "none", "::/0"},
        {"fe80::1/128", "none", "fe80::/10"},
        {"2001:db8::1/64", "2001:db8::/64", "2001:db8::/64"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128",
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/128"},
    },
    "2001:db8::/32",
    {"2001:db8::/32", "2001:db8::/64", "2001:db8::1/128", "2001:db8:0:1::/64", "2001:db8:8000::/33"},
    "2001:db9::/32",
};

class RadixFamily : public ::testing::TestWithParam<const Family *> {};

TEST_P(RadixFamily, SearchesWalksAndDeletes)
{
    const Family &f = *GetParam();
    Tree t(f.bits);
    // Inserted in reverse so that the shape does not follow insertion order.
    for (auto it = f.stored.rbegin(); it != f.stored.rend(); ++it)
        ASSERT_EQ(t.add(*it), RT_OK) << *it;
    // The refused duplicate that follows must not disturb the tree, which the walk against the
    // stored list confirms.
    EXPECT_EQ(t.root.rt_count, f.stored.size());
    EXPECT_EQ(t.add(f.stored[1]), RT_EEXIST);

    for (const auto &q : f.queries) {
        EXPECT_EQ(t.search(q[0]), q[1]) << "search " << q[0];
        EXPECT_EQ(t.lookup(q[0]), q[2]) << "lookup " << q[0];
    }
    EXPECT_EQ(walk(t), f.stored);
    EXPECT_EQ(subwalk(t, f.subtree), f.inside);

    // Deleting an inner prefix keeps everything below it reachable.
    g_freed = 0;
    EXPECT_EQ(t.del(f.subtree), RT_OK);
    // One deletion frees exactly one entry; the failed second deletion must leave the count at 1.
    EXPECT_EQ(g_freed, 1);
    EXPECT_EQ(t.del(f.subtree), RT_ENOENT);
    EXPECT_EQ(g_freed, 1);
    std::vector<std::string> rest = f.stored;
    // Every other prefix, including those under the deleted one, must still be walked in the same
    // order and found by exact search.
    rest.erase(std::find(rest.begin(), rest.end(), f.subtree));
    EXPECT_EQ(walk(t), rest);
    for (const auto &s : rest)
        EXPECT_EQ(t.search(s), s);
    // The default route goes too: misses find nothing.
    EXPECT_EQ(t.lookup(f.outside), f.stored[0]);
    // Before this, the outside prefix matched only the default route, so removing that leaves it
    // with no match at all.
    EXPECT_EQ(t.del(f.stored[0]), RT_OK);
    EXPECT_EQ(t.lookup(f.outside), "none");
}

// The parameters are pointers, so the tests share the two constant tables, and the lambda names
// each instance by its width.
INSTANTIATE_TEST_SUITE_P(Families, RadixFamily, ::testing::Values(&kV4, &kV6),
                         [](const auto &param_info) {
                             return param_info.param->bits == 32 ? std::string("v4") : std::string("v6");
                         });

// A callback that deletes: the current prefix, the one after it, or the
// prefix the subtree walk started from; the walk still visits each
// remaining prefix once, in order.
struct Deleter {
    // Needed because the walk callback gets just the entry and one argument, yet has to call back
    // into the tree.
    Tree *t;
    std::vector<std::string> seen;
    std::vector<std::string> also;  // deleted when the first prefix is visited
};

int delete_as_we_go(rt_entry_t *e, void *arg)
{
    auto *d = static_cast<Deleter *>(arg);
    auto *r = reinterpret_cast<Route *>(e);
    // The name is saved first because the rt_delete below frees the Route through count_free.
    d->seen.push_back(r->name);
    for (const auto &s : d->also)
        EXPECT_EQ(d->t->del(s), RT_OK) << s;
    // Cleared so that the extra deletions happen on the first visit only; a second attempt would
    // return RT_ENOENT.
    d->also.clear();
    EXPECT_EQ(rt_delete(&d->t->root, r->key, r->len), RT_OK);
    return 0;
}

TEST(Radix, WalksSurviveDeletion)
{
    Tree t(32);
    for (const auto &s : kV4.stored)
        ASSERT_EQ(t.add(s), RT_OK);
    Deleter d{&t, {}, {"10.0.0.0/16", "11.0.0.0/8"}};
    EXPECT_EQ(rt_walktree(&t.root, delete_as_we_go, &d), 0);
    EXPECT_EQ(d.seen, (std::vector<std::string>{"0.0.0.0/0", "10.0.0.0/8", "10.0.0.1/32", "10.0.0.2/32",
                                                "10.128.0.0/9", "192.168.1.0/24", "255.255.255.255/32"}));
    EXPECT_EQ(t.root.rt_count, 0u);
    EXPECT_EQ(rt_glue_bytes(&t.root), 0u);

    // The tree is reused after being emptied, so this also checks that inserting works again from
    // nothing.
    for (const auto &s : kV4.stored)
        ASSERT_EQ(t.add(s), RT_OK);
    Deleter sub{&t, {}, {}};
    Route *q = make("10.0.0.0/8");
    EXPECT_EQ(rt_walksubtree(&t.root, q->key, q->len, delete_as_we_go, &sub), 0);
    delete q;
    EXPECT_EQ(sub.seen, kV4.inside);
    EXPECT_EQ(walk(t), (std::vector<std::string>{"0.0.0.0/0", "11.0.0.0/8", "192.168.1.0/24", "255.255.255.255/32"}));
}

int stop_at(rt_entry_t *e, void *arg)
{
    auto *seen = static_cast<std::vector<std::string> *>(arg);
    seen->push_back(name_of(e));
    // The odd value 7 shows that the walk returns the callback's own result and not just some
    // failure code.
    return name_of(e) == "10.0.0.1/32" ? 7 : 0;
}

// As a lookup condition, nonzero accepts a candidate and zero makes the lookup fall back to a
// shorter one.
int longer_than_8(rt_entry_t *e, void *)
{
    return reinterpret_cast<Route *>(e)->len > 8;
}

TEST(Radix, WalkStopsAtFirstNonzeroAndLookupCondFiltersCandidates)
{
    Tree t(32);
    for (const auto &s : kV4.stored)
        ASSERT_EQ(t.add(s), RT_OK);
    std::vector<std::string> seen;
    EXPECT_EQ(rt_walktree(&t.root, stop_at, &seen), 7);
    EXPECT_EQ(seen.back(), "10.0.0.1/32");
    EXPECT_EQ(seen.size(), 4u);

    Route *q = make("10.0.0.9/32");
    EXPECT_EQ(name_of(rt_lookup_cond(&t.root, q->key, 32, longer_than_8, nullptr)), "10.0.0.0/16");
    // A query length of 15 rules out the /16 although its bits match, leaving the /8.
    EXPECT_EQ(name_of(rt_lookup(&t.root, q->key, 15)), "10.0.0.0/8");
    delete q;
    q = make("10.1.0.0/32");
    EXPECT_EQ(name_of(rt_lookup_cond(&t.root, q->key, 32, longer_than_8, nullptr)), "none");
    delete q;
}

// Random prefixes of every length against a sorted list: exact search,
// longest match, walk order, and deletion of half of them in a walk.
TEST(Radix, AgreesWithAPlainListOnRandomPrefixes)
{
    for (uint32_t bits : {32u, 128u}) {
        // A fixed seed per width makes a failure repeatable.
        std::mt19937_64 rng(bits);
        Tree t(bits);
        // Keys from a small pool of leading bytes, so prefixes nest and share.
        auto random_prefix = [&](uint32_t len) {
            auto *r = new Route{};
            // The first two bytes take one of 0, 64, 128 or 192, which gives many shared leading
            // bits; the remaining bytes are fully random.
            for (uint32_t i = 0; i < bits / 8; i++)
                r->key[i] = (uint8_t)(i < 2 ? (rng() % 4) * 64 : rng());
            // Clears the bits from len on, counting from the top bit of byte 0: bit 10 is mask
            // 0x20 in byte 1. Without this, one prefix could appear in the model under several
            // keys.
            for (uint32_t i = len; i < bits; i++)
                r->key[i / 8] &= (uint8_t) ~(0x80u >> (i % 8));
            r->len = len;
            char buf[64];
            inet_ntop(bits == 32 ? AF_INET : AF_INET6, r->key, buf, sizeof buf);
            r->name = std::string(buf) + "/" + std::to_string(len);
            r->rt.rt_node.rt_key = r->key;
            return r;
        };
        std::vector<std::pair<std::vector<uint8_t>, uint32_t>> model;
        for (int i = 0; i < 3000; i++) {
            // The modulus is bits + 1 so that both length 0 and the full length can occur.
            Route *r = random_prefix((uint32_t)(rng() % (bits + 1)));
            std::pair<std::vector<uint8_t>, uint32_t> k{{r->key, r->key + bits / 8}, r->len};
            // Short lengths repeat often in 3000 draws, so duplicates are expected, and the model
            // decides which result the insert must give.
            bool dup = std::find(model.begin(), model.end(), k) != model.end();
            ASSERT_EQ(rt_insert(&t.root, &r->rt, r->len), dup ? RT_EEXIST : RT_OK) << r->name;
            if (dup) {
                delete r;
            } else {
                // This insert bypasses Tree::add, so the Route has to be listed by hand for
                // count_free and the destructor to account for it.
                t.live.push_back(r);
                model.push_back(k);
            }
        }
        std::sort(model.begin(), model.end());
        // Built in the order of the sorted model, so expect[j] names model[j]; the longest-match
        // check relies on the shared index.
        std::vector<std::string> expect;
        for (auto &[k, l] : model) {
            char buf[64];
            inet_ntop(bits == 32 ? AF_INET : AF_INET6, k.data(), buf, sizeof buf);
            expect.push_back(std::string(buf) + "/" + std::to_string(l));
        }
        ASSERT_EQ(walk(t), expect);

        // Compares the first l bits by XOR. With l of 0 nothing is compared, so the default route
        // covers every key.
        auto covers = [&](const std::vector<uint8_t> &p, uint32_t l, const uint8_t *key) {
            for (uint32_t i = 0; i < l; i++)
                if (((p[i / 8] ^ key[i / 8]) & (0x80u >> (i % 8))) != 0)
                    return false;
            return true;
        };
        for (int i = 0; i < 3000; i++) {
            Route *q = random_prefix(bits);
            // Scans the whole model and keeps the longest covering prefix. There are no ties,
            // because two different prefixes of one length cannot cover the same key.
            int best = -1;
            for (size_t j = 0; j < model.size(); j++)
                if (covers(model[j].first, model[j].second, q->key) &&
                    (best < 0 || model[j].second > model[(size_t)best].second))
                    best = (int)j;
            std::string want = best < 0 ? "none" : expect[(size_t)best];
            ASSERT_EQ(name_of(rt_lookup(&t.root, q->key, bits)), want) << q->name;
            delete q;
        }

        // Every other prefix goes, deleted from inside a walk.
        struct Halver {
            rt_root_t *root;
            // Counts every visit, deleted or not, so it also proves that no prefix was skipped or
            // seen twice after a deletion.
            int n = 0;
        } h{&t.root};
        rt_walktree(
            &t.root,
            [](rt_entry_t *e, void *arg) {
                auto *hv = static_cast<Halver *>(arg);
                auto *r = reinterpret_cast<Route *>(e);
                // Positions 0, 2, 4 and so on are deleted, which leaves the odd positions that the
                // list of survivors collects.
                if (hv->n++ % 2 == 0) {
                    EXPECT_EQ(rt_delete(hv->root, r->key, r->len), RT_OK);
                }
                return 0;
            },
            &h);
        EXPECT_EQ(h.n, (int)expect.size());
        std::vector<std::string> half;
        for (size_t i = 1; i < expect.size(); i += 2)
            half.push_back(expect[i]);
        ASSERT_EQ(walk(t), half);
        // count_free has already taken the deleted Routes out of live, so this covers exactly the
        // survivors.
        for (Route *r : t.live)
            ASSERT_EQ(rt_search(&t.root, r->key, r->len), &r->rt) << r->name;
    }
}

// A big table: glue comes from the pool's large chunks and is all given
// back when the last prefix goes.
TEST(Radix, ABigTableGrowsAndReleasesItsGluePool)
{
    const uint32_t n = 140000;
    // Sized once and never grown, because the tree keeps pointers into it. The vector owns the
    // entries, hence the null free callback.
    std::vector<Route> routes(n);
    rt_aux_t aux;
    rt_aux_init(&aux, nullptr, nullptr);
    rt_root_t root;
    ASSERT_EQ(rt_root_init(&root, 32, &aux), RT_OK);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t a = htonl(0x0a000000u + i * 256u);  // 10.0.0.0/24, 10.0.1.0/24, ...
        memcpy(routes[i].key, &a, 4);
        routes[i].rt.rt_node.rt_key = routes[i].key;
        ASSERT_EQ(rt_insert(&root, &routes[i].rt, 24), RT_OK);
    }
    // None of the n prefixes contains another, so joining them takes n - 1 branching nodes. The
    // bounds ask for more than 32 bytes per branch and less than 64 per prefix.
    EXPECT_GT(rt_glue_bytes(&root), 32ull * (n - 1));
    EXPECT_LT(rt_glue_bytes(&root), 64ull * n);
    // Looks up the network address at full length, which must match its own /24; the step of 997
    // samples 141 routes.
    for (uint32_t i = 0; i < n; i += 997)
        EXPECT_EQ(rt_lookup(&root, routes[i].key, 32), &routes[i].rt);
    size_t visited = 0;
    // The callback has a single argument, so the root it removes from and the visit counter travel
    // as a pair.
    std::pair<rt_root_t *, size_t *> walk_args(&root, &visited);
    rt_walktree(
        &root,
        [](rt_entry_t *e, void *arg) {
            auto *w = static_cast<std::pair<rt_root_t *, size_t *> *>(arg);
            ++*w->second;
            // The result of rt_remove doubles as the walk's continue or stop code: a failed
            // removal ends the walk and leaves visited short of n.
            return rt_remove(w->first, e);
        },
        &walk_args);
    EXPECT_EQ(visited, n);
    EXPECT_EQ(root.rt_count, 0u);
    EXPECT_EQ(rt_glue_bytes(&root), 0u);
    rt_root_destroy(&root);
}

// A tree big enough for the stride table, checked against a set of its
// prefixes while it grows past the size that builds the table, takes
// prefixes the table does not cover, and shrinks until the table goes.
TEST(Radix, BigTreesAgreeWithASetAcrossTheirStrideTable)
{
    struct Width {
        uint32_t bits;
        uint8_t lead[2];  // leading bytes most keys share (IPv6), else none
    };
    for (Width f : {Width{32, {0, 0}}, Width{128, {0x20, 0x01}}}) {
        SCOPED_TRACE(f.bits);
        const uint32_t bytes = f.bits / 8;
        using Key = std::array<uint8_t, 16>;
        std::mt19937_64 rng(f.bits + 1);
        // Clears the bits past len, so that each prefix has one key in the model and a lookup in
        // it can probe any length.
        auto masked = [&](Key k, uint32_t len) {
            for (uint32_t i = len; i < f.bits; i++)
                k[i / 8] &= (uint8_t) ~(0x80u >> (i % 8));
            return k;
        };
        // Mostly long prefixes under the shared leading bytes, some short
        // ones above the table's bits, some elsewhere.
        auto draw = [&](bool elsewhere) {
            Key k{};
            for (uint32_t i = 0; i < bytes; i++)
                k[i] = (uint8_t)rng();
            if (f.bits == 128 && !elsewhere) {
                k[0] = f.lead[0];
                k[1] = f.lead[1];
            }
            // Out of 100 draws about 3 are short (up to 32 bits), 3 have full length, and the
            // others run from half to just under three quarters of the width: 16 to 23 for IPv4,
            // 64 to 95 for IPv6.
            uint32_t p = (uint32_t)(rng() % 100);
            uint32_t shortest = f.bits == 128 && !elsewhere ? 16 : 0;  // keeps the leading bytes
            uint32_t len = p < 3   ? shortest + (uint32_t)(rng() % (33 - shortest))
                           : p < 6 ? f.bits
                                   : f.bits / 2 + (uint32_t)(rng() % (f.bits / 4));
            return std::make_pair(masked(k, len), len);
        };

        // The three inserts below draw RT_STRIDE_FROM + 9000 prefixes in total, so the vector
        // never has to grow and move entries the tree points to.
        std::vector<Route> routes(RT_STRIDE_FROM + 12000);
        // The set gives the expected walk order and the map gives the expected entry; both must
        // change together with the tree.
        std::set<std::pair<Key, uint32_t>> model;
        std::map<std::pair<Key, uint32_t>, Route *> stored;
        rt_aux_t aux;
        rt_aux_init(&aux, nullptr, nullptr);
        rt_root_t root;
        ASSERT_EQ(rt_root_init(&root, f.bits, &aux), RT_OK);
        size_t used = 0;
        auto insert = [&](size_t n, bool elsewhere) {
            while (n-- > 0) {
                auto [k, len] = draw(elsewhere);
                Route &r = routes[used];
                memcpy(r.key, k.data(), 16);
                r.len = len;
                r.rt.rt_node.rt_key = r.key;
                // The set's own answer on whether the prefix is new decides which result the tree
                // must return.
                bool fresh = model.insert({k, len}).second;
                ASSERT_EQ(rt_insert(&root, &r.rt, len), fresh ? RT_OK : RT_EEXIST);
                if (fresh) {
                    stored[{k, len}] = &r;
                    // A duplicate does not advance the index, so the next draw overwrites the slot
                    // the tree refused.
                    used++;
                }
            }
        };
        // Every stored prefix is found; a few absent ones are not; random
        // addresses and halfway lengths find their longest match, also when
        // only short prefixes are accepted.
        auto check = [&]() {
            std::vector<Key> keys;
            for (auto &[k, r] : stored) {
                ASSERT_EQ(rt_search(&root, k.first.data(), k.second), &r->rt);
                keys.push_back(k.first);
            }
            for (int i = 0; i < 2000; i++) {
                auto [k, len] = draw(i % 8 == 0);
                // Odd rounds start from a stored key, which makes deep matches likely; a purely
                // random key would mostly hit short prefixes or none.
                if (i % 2 == 1)
                    memcpy(k.data(), keys[rng() % keys.size()].data(), 16);
                // Randomises the bits after len and keeps the first len bits, so the queries carry
                // host bits that the tree must ignore.
                for (uint32_t j = len; j < f.bits; j++)
                    k[j / 8] ^= (uint8_t)((rng() & 1) << (7 - j % 8));
                uint32_t qlen = i % 3 == 0 ? len : f.bits;
                // Reference answer by brute force: probe the map at each length from the longest
                // allowed down to 0 and take the first hit. Starting one higher and testing l-- >
                // 0 lets the unsigned counter reach 0 without wrapping.
                auto want = [&](uint32_t most) -> rt_entry_t * {
                    for (uint32_t l = std::min(qlen, most) + 1; l-- > 0;) {
                        auto it = stored.find({masked(k, l), l});
                        if (it != stored.end())
                            return &it->second->rt;
                    }
                    return nullptr;
                };
                ASSERT_EQ(rt_lookup(&root, k.data(), qlen), want(f.bits));
                // With a limit of 20 the filter refuses most stored prefixes, so the lookup has to
                // pass over long matches and still find a short one.
                uint32_t most = 20;
                auto short_only = [](rt_entry_t *e, void *arg) {
                    return (int)(e->rt_node.rt_bits <= *static_cast<uint32_t *>(arg));
                };
                ASSERT_EQ(rt_lookup_cond(&root, k.data(), qlen, short_only, &most), want(most));
                bool present = model.count({masked(k, len), len}) != 0;
                ASSERT_EQ(rt_search(&root, k.data(), len) != nullptr, present);
            }
        };
        auto walked = [&]() {
            std::vector<std::pair<Key, uint32_t>> seen;
            rt_walktree(
                &root,
                [](rt_entry_t *e, void *arg) {
                    auto *r = reinterpret_cast<Route *>(e);
                    Key k{};
                    memcpy(k.data(), r->key, 16);
                    static_cast<std::vector<std::pair<Key, uint32_t>> *>(arg)->push_back({k, r->len});
                    return 0;
                },
                &seen);
            return seen;
        };
        auto in_order = [&]() { return std::vector<std::pair<Key, uint32_t>>(model.begin(), model.end()); };

        // Even without duplicates the count stays 1000 below the threshold, so the table must not
        // exist yet. The next 4000 draws carry it across.
        insert(RT_STRIDE_FROM - 1000, false);
        EXPECT_EQ(root.rt_stride, nullptr);
        insert(4000, false);
        ASSERT_NE(root.rt_stride, nullptr);
        if (f.bits == 128) {
            // So far every IPv6 key shares its first two bytes and is at least 16 bits long, so a
            // table starting earlier would index bits that never differ.
            EXPECT_GE(root.rt_stride_off, 16);  // past the shared leading bytes
        }
        check();
        // For IPv6 these prefixes fall outside the shared leading bytes, so the existing table
        // cannot cover them. For IPv4 the flag changes nothing and they are simply more prefixes.
        insert(6000, true);
        check();
        ASSERT_EQ(walked(), in_order());

        // Shrink from inside walks: first every other prefix goes, the
        // table staying, then two of every three, taking the tree below the
        // size that keeps the table. What went is not found again.
        struct Shrink {
            rt_root_t *root;
            std::set<std::pair<Key, uint32_t>> *model;
            std::map<std::pair<Key, uint32_t>, Route *> *stored;
            // Positions divisible by this are kept and the others removed: 2 drops every second
            // prefix, 3 keeps one in three.
            int every;
            int n = 0;
            std::vector<std::pair<Key, uint32_t>> gone;
        };
        for (int every : {2, 3}) {
            Shrink sh{&root, &model, &stored, every, 0, {}};
            rt_walktree(
                &root,
                [](rt_entry_t *e, void *arg) {
                    auto *s = static_cast<Shrink *>(arg);
                    auto *r = reinterpret_cast<Route *>(e);
                    if (s->n++ % s->every != 0) {
                        Key k{};
                        memcpy(k.data(), r->key, 16);
                        // Model and map are updated along with the tree, so the order and lookup
                        // checks after the walk compare against the shrunken set.
                        s->model->erase({k, r->len});
                        s->stored->erase({k, r->len});
                        s->gone.push_back({k, r->len});
                        EXPECT_EQ(rt_remove(s->root, e), RT_OK);
                    }
                    return 0;
                },
                &sh);
            EXPECT_EQ(root.rt_count, model.size());
            // After the first pass about half remain and the table stays; after the second about a
            // sixth remain and it must be gone.
            EXPECT_EQ(root.rt_stride == nullptr, every == 3);
            ASSERT_EQ(walked(), in_order());
            for (auto &[k, len] : sh.gone)
                ASSERT_EQ(rt_search(&root, k.data(), len), nullptr);
            check();
        }

        // The map is left unchanged while its entries are removed from the tree, so iterating over
        // it stays valid.
        for (auto &[k, r] : stored)
            ASSERT_EQ(rt_remove(&root, &r->rt), RT_OK);
        // Checked before the destroy, so the memory must have been released by the removals
        // themselves.
        EXPECT_EQ(rt_tree_bytes(&root), 0u);
        rt_root_destroy(&root);
    }
}

}  // namespace

// A tree big enough for the wide table, which widens as the tree doubles
// and narrows as it halves: prefixes of every length from the 16-bit
// table's end to past the wide one's, searched and matched against a map
// at each width, and walked in order.
TEST(Radix, TheWideTableFollowsTheTreeUpAndDown)
{
    // The sizes at which the table changes are the same for both widths, so one sequence of steps
    // serves both.
    for (uint32_t bits : {32u, 128u}) {
        SCOPED_TRACE(bits);
        using Key = std::array<uint8_t, 16>;
        std::mt19937_64 rng(bits + 7);
        auto masked = [&](Key k, uint32_t len) {
            for (uint32_t i = len; i < bits; i++)
                k[i / 8] &= (uint8_t) ~(0x80u >> (i % 8));
            return k;
        };
        // Long enough for the 16-bit table (which starts past a shared
        // leading byte for IPv6), most longer than the wide table's end.
        auto draw = [&]() {
            Key k{};
            for (uint32_t i = 0; i < bits / 8; i++)
                k[i] = (uint8_t)rng();
            // The shared first byte of IPv6 keys moves the shortest length from 16 to 24.
            uint32_t low = bits == 32 ? 16 : 24;
            if (bits == 128)
                k[0] = 0x20;
            // A quarter of the lengths run from low to low + 5, around the ends of the tables; the
            // others run from low + 2 up to the full width.
            uint32_t len = rng() % 4 == 0 ? low + (uint32_t)(rng() % 6)
                                          : low + 2 + (uint32_t)(rng() % (bits - low - 1));
            return std::make_pair(masked(k, len), len);
        };
        const size_t most = (1u << 18) + 5000;
        std::vector<Route> routes(most);
        std::map<std::pair<Key, uint32_t>, Route *> stored;
        rt_aux_t aux;
        rt_aux_init(&aux, nullptr, nullptr);
        rt_root_t root;
        ASSERT_EQ(rt_root_init(&root, bits, &aux), RT_OK);
        size_t used = 0;
        // Counts distinct prefixes and not draws, so the tree reaches exactly n entries and can be
        // stopped one short of a threshold.
        auto grow_to = [&](size_t n) {
            while (stored.size() < n) {
                auto [k, len] = draw();
                Route &r = routes[used];
                memcpy(r.key, k.data(), 16);
                r.len = len;
                r.rt.rt_node.rt_key = r.key;
                bool fresh = stored.emplace(std::make_pair(k, len), &r).second;
                ASSERT_EQ(rt_insert(&root, &r.rt, len), fresh ? RT_OK : RT_EEXIST);
                // Equal to stored.size() while growing, so the index stays below the vector's size
                // even when the tree is grown to most.
                used += fresh ? 1 : 0;
            }
        };
        auto check = [&]() {
            size_t i = 0;
            for (auto &[k, r] : stored) {
                // Searching one prefix in seven keeps the check affordable at over 260000 entries;
                // the walk below still compares all of them.
                if (i++ % 7 == 0) {
                    ASSERT_EQ(rt_search(&root, k.first.data(), k.second), &r->rt);
                }
            }
            std::vector<std::pair<Key, uint32_t>> seen;
            rt_walktree(
                &root,
                [](rt_entry_t *e, void *arg) {
                    auto *r = reinterpret_cast<Route *>(e);
                    Key k{};
                    memcpy(k.data(), r->key, 16);
                    static_cast<std::vector<std::pair<Key, uint32_t>> *>(arg)->push_back({k, r->len});
                    return 0;
                },
                &seen);
            // The sizes must match first, as the loop after it indexes seen by position in the
            // map.
            ASSERT_EQ(seen.size(), stored.size());
            i = 0;
            for (auto &[k, r] : stored)
                ASSERT_EQ(seen[i++], k);
            // Addresses near stored prefixes, at full and at halfway lengths,
            // and absent prefixes of every length.
            for (int q = 0; q < 3000; q++) {
                auto [k, len] = draw();
                if (q % 2 == 1) {
                    // Moves to the next stored key at or after the random one. When there is none,
                    // the random key is kept.
                    auto it = stored.lower_bound({k, 0});
                    if (it != stored.end())
                        k = it->first.first;
                }
                for (uint32_t j = len; j < bits; j++)
                    k[j / 8] ^= (uint8_t)((rng() & 1) << (7 - j % 8));
                // A third of the queries use a length between len and the full width; for len
                // equal to bits the modulus is 1 and the length stays bits.
                uint32_t qlen = q % 3 == 0 ? len + (uint32_t)(rng() % (bits - len + 1)) : bits;
                rt_entry_t *want = nullptr;
                // Stops at the first hit from the longest length down; want stays null when
                // nothing covers the address, and the tree must then return null too.
                for (uint32_t l = qlen + 1; l-- > 0 && want == nullptr;) {
                    auto it = stored.find({masked(k, l), l});
                    if (it != stored.end())
                        want = &it->second->rt;
                }
                ASSERT_EQ(rt_lookup(&root, k.data(), qlen), want);
                bool present = stored.count({masked(k, len), len}) != 0;
                ASSERT_EQ(rt_search(&root, k.data(), len) != nullptr, present);
            }
        };

        // 131071 prefixes are one short of the size that builds the table, and the next one added
        // must build it with 17 bits.
        grow_to((1u << 17) - 1);
        EXPECT_EQ(root.rt_wide, nullptr);
        grow_to(1u << 17);
        ASSERT_NE(root.rt_wide, nullptr);
        EXPECT_EQ(root.rt_wide_bits, 17);
        check();
        grow_to(most);
        // 267144 prefixes are past 2^18, so the table must have widened by one bit.
        EXPECT_EQ(root.rt_wide_bits, 18);
        check();

        // Random prefixes go until the tree is below each width's size.
        for (auto [below, width] : {std::pair<size_t, int>{(1u << 17) - 10, 17}, {(1u << 16) - 10, 0}}) {
            std::vector<Route *> gone;
            // Passes over the map drop entries at random and wrap round at the end until exactly
            // below entries remain, so the removals are spread over the whole key range.
            for (auto it = stored.begin(); stored.size() > below;) {
                if (rng() % 2 == 0) {
                    gone.push_back(it->second);
                    it = stored.erase(it);
                } else {
                    ++it;
                }
                if (it == stored.end())
                    it = stored.begin();
            }
            // The entries left the map above but still live in routes, so their keys stay usable
            // for this removal and for the searches afterwards.
            for (Route *r : gone)
                ASSERT_EQ(rt_remove(&root, &r->rt), RT_OK);
            EXPECT_EQ(root.rt_wide_bits, width);
            EXPECT_EQ(root.rt_wide == nullptr, width == 0);
            check();
            for (Route *r : gone)
                ASSERT_EQ(rt_search(&root, r->key, r->len), nullptr);
        }
        for (auto &[k, r] : stored)
            ASSERT_EQ(rt_remove(&root, &r->rt), RT_OK);
        EXPECT_EQ(rt_tree_bytes(&root), 0u);
        rt_root_destroy(&root);
    }
}
