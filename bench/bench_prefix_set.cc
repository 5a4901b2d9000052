// A route policy's prefix set of 10,000 IPv4 entries ("pfxmatch") evaluated
// through the policy attribute framework against 1,000,000 route prefixes,
// half of them inside an entry's range. Prints the median time per
// evaluation over the runs, and how many routes matched.
//
// Entries: random /16 to /24 prefixes with ge from their length to length + 8
// (at most 32) and le from ge to 32; a few with an all-zero address would
// put the whole set on the wild list, so none is drawn.
//
//   bench_prefix_set [runs]
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ora_shared.h"
#include "rpat.h"

namespace {

constexpr int ENTRIES = 10000;
constexpr int ROUTES = 1000000;

struct route {
    uint8_t address[4];
    uint8_t length;
};

// Called with one of main's routes as the record. The address is handed out as a pointer into that
// record, not a copy, so the route must stay in place while its prefix is in use; the bytes are
// already in network order.
ekkono get_prefix(void *, const void *record, shared_oraa_prefix_addr_td *p, uint32_t *more)
{
    auto r = static_cast<const route *>(record);
    p->family = ORAA_AF_IPV4;
    p->address = const_cast<uint8_t *>(r->address);
    p->length = r->length;
    *more = 0;
    return 0;
}

// Main draws these so that length <= ge <= le <= 32 holds.
struct entry {
    uint32_t address;  // host order
    uint32_t length, ge, le;
};

uint32_t masked(uint32_t a, uint32_t len)
{
    // The 64-bit one keeps the shift defined for the whole range 0 to 32. For len 24 it gives
    // 0xFF, so the low 8 bits are cleared; for len 32 it gives 0 and the address is unchanged.
    return len == 0 ? 0 : a & ~((1ull << (32 - len)) - 1);
}

void die(const char *what)
{
    fprintf(stderr, "bench_prefix_set: %s\n", what);
    exit(1);
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 3;
    // The fixed seed gives the same entries and routes each time, so timings of separate runs are
    // comparable.
    std::mt19937 rng(42);
    std::vector<entry> entries;
    std::vector<std::string> strings;
    strings.reserve(ENTRIES * 5);
    for (int i = 0; i < ENTRIES; i++) {
        entry e;
        e.length = 16 + rng() % 9;
        do
            e.address = masked(rng(), e.length);
        while (e.address == 0);
        e.ge = std::min<uint32_t>(32, e.length + rng() % 9);
        // ge is at most 32, so the divisor is at least 1. With ge 20 the remainder is 0 to 12 and
        // le falls in 20 to 32; with ge 32, le is 32 too.
        e.le = e.ge + rng() % (33 - e.ge);
        entries.push_back(e);
        uint32_t n = htonl(e.address);
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &n, text, sizeof(text));
        strings.push_back("arg" + std::to_string(i) + ":4");
        strings.push_back(text);
        strings.push_back(std::to_string(e.length));
        strings.push_back(std::to_string(e.ge));
        strings.push_back(std::to_string(e.le));
    }
    // The pointers are taken only once strings is complete, since growing it could move the texts
    // they point to.
    std::vector<const char *> params;
    for (const std::string &s : strings)
        params.push_back(s.c_str());

    std::vector<route> routes(ROUTES);
    for (int i = 0; i < ROUTES; i++) {
        uint32_t a, len;
        if (i % 2 == 0) {
            const entry &e = entries[rng() % ENTRIES];
            // The + 1 makes le itself reachable and keeps the divisor at 1 when ge equals le.
            len = e.ge + rng() % (e.le - e.ge + 1);
            // Random bits are set only below the entry's own length: for a /16 they come from
            // 0x0000FFFF. As len is never shorter than that length, the final masking leaves the
            // entry's bits whole.
            a = masked(e.address | (rng() & ~masked(0xFFFFFFFFu, e.length)), len);
        } else {
            // Lengths 8 to 32 with no regard to the entries, though such a route can still match
            // one by chance.
            len = 8 + rng() % 25;
            a = masked(rng(), len);
        }
        uint32_t n = htonl(a);
        memcpy(routes[i].address, &n, 4);
        routes[i].length = static_cast<uint8_t>(len);
    }

    rpat_fw_t *fw = nullptr;
    char err[256] = "";
    shared_oraa_prefix_desc_td desc{"destination", get_prefix, nullptr, nullptr, 0};
    const char *cmp[] = {"import", nullptr};
    if (rpat_fw_new(&fw) != 0 || shared_oraa_prefix_base_init(fw, err, sizeof(err), &desc, cmp, nullptr, nullptr,
                                                               nullptr) != 0)
        die(err);
    auto start = std::chrono::steady_clock::now();
    rpat_stmt_t *stmt = nullptr;
    if (rpat_fw_construct(fw, "destination", RPAT_OP_CMP, "pfxmatch", "import", static_cast<int>(params.size()),
                          params.data(), &stmt) != 0)
        die("the prefix set did not build");
    double build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    std::vector<double> per_eval;
    uint64_t matched = 0;
    for (int run = 0; run < runs; run++) {
        // Reset for each run, so the figure printed is one pass over the routes, not a sum.
        matched = 0;
        start = std::chrono::steady_clock::now();
        for (const route &r : routes) {
            uint32_t result = 0;
            if (rpat_stmt_eval(stmt, &r, &result) != 0)
                die("an evaluation failed");
            matched += result;
        }
        per_eval.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                           ROUTES);
    }
    std::sort(per_eval.begin(), per_eval.end());
    printf("prefix set of %d entries built in %.1f ms\n", ENTRIES, build_ms);
    printf("%d route prefixes, %llu matched: %.1f ns per evaluation (median of %d runs)\n", ROUTES,
           static_cast<unsigned long long>(matched), per_eval[per_eval.size() / 2], runs);
    rpat_stmt_free(stmt);
    rpat_fw_free(fw);
    return 0;
}
