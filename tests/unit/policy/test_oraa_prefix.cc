// The prefix attribute driven through the framework: prefix values and the
// matching rules of one entry, the base print and compare, "assign", the
// operators a client defines, prefix lists decoded for the policy engine,
// and the prefix-set operators over their index.
#include <arpa/inet.h>
#include <string.h>

#include "oraa_prefix.h"
#include "policy_fixture.h"

namespace {

using namespace policy_test;

// A route prefix of either family.
struct pfx {
    uint8_t family = 0;
    // Sixteen bytes hold either family in network order; an IPv4 address fills the first four and
    // leaves the rest zero.
    uint8_t addr[16] = {};
    uint8_t len = 0;
};

pfx P(const char *text)
{
    pfx p;
    std::string s = text;
    size_t slash = s.find('/');
    std::string a = s.substr(0, slash);
    p.family = a.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    EXPECT_EQ(inet_pton(p.family, a.c_str(), p.addr), 1) << text;
    p.len = slash == std::string::npos ? 0 : static_cast<uint8_t>(std::stoi(s.substr(slash + 1)));
    return p;
}

// A route record whose prefixes the client hands over one per call, telling
// the caller through the more-flag whether another follows. A lazy client
// never writes the flag; a heap client hands over malloc'd addresses.
struct route {
    std::vector<pfx> prefixes;
    // A nonzero code is returned before any prefix is looked at, so it overrides the prefixes.
    ekkono answer = 0;
    bool lazy = false;
    bool heap = false;
    // Position of the next prefix to hand over. It is mutable because the callback receives the
    // record as const. It goes back to 0 only after the last prefix, so a caller that stops
    // earlier leaves it in the middle of the list.
    mutable size_t next = 0;
    mutable int calls = 0;
};

// Hands over one prefix per call and keeps its place in the route itself. A null record and a
// route without prefixes both answer "not present", and neither touches the output structure or
// the flag.
ekkono get_prefix(void *, const void *record, shared_oraa_prefix_addr_td *p, uint32_t *more)
{
    auto r = static_cast<const route *>(record);
    if (r == nullptr)
        return ORAA_PLAIN_NOT_PRESENT;
    // Counted before the scripted answer is returned, so refused calls are included; calls with a
    // null record are not.
    r->calls++;
    if (r->answer != 0)
        return r->answer;
    if (r->prefixes.empty())
        return ORAA_PLAIN_NOT_PRESENT;
    const pfx &x = r->prefixes[r->next++];
    p->family = x.family;
    p->length = x.len;
    // The heap variant copies all 16 bytes whatever the family and sets free_address, which leaves
    // the buffer for the receiver to free. A receiver that forgets it leaks, and one that frees it
    // twice corrupts the heap, which a sanitizer run shows.
    if (r->heap) {
        p->address = static_cast<uint8_t *>(malloc(16));
        memcpy(p->address, x.addr, 16);
        p->free_address = 1;
    } else {
        // Points into the route's own vector, so the address is valid only while the route lives
        // and its prefixes are unchanged. free_address is not written here; the caller must have
        // cleared it.
        p->address = const_cast<uint8_t *>(x.addr);
    }
    // Computed after the advance and before the wrap below. With two prefixes the first call
    // leaves next at 1 and reports 1, the second leaves it at 2 and reports 0. Wrapping first
    // would turn that second answer into 0 < 2, and the caller would never see the end.
    if (!r->lazy)
        *more = r->next < r->prefixes.size();
    // Wrapping lets the same route be evaluated, printed or compared again from its first prefix.
    if (r->next == r->prefixes.size())
        r->next = 0;
    return 0;
}

route R(std::initializer_list<const char *> texts)
{
    route r;
    for (const char *t : texts)
        r.prefixes.push_back(P(t));
    return r;
}

// What set_prefix received, in call order. It is global because the callback gets no pointer to
// the fixture; SetUp clears it so that no test sees another's values.
std::vector<ip_addr_t> g_assigned;

ekkono set_prefix(shared_oraa_prefix_desc_td *, void *, void *built)
{
    ip_addr_t a;
    // Copies the value out, so the test can inspect it after the statement that owns the built
    // constant is gone. The route is ignored: assignments show up in g_assigned and not in the
    // record.
    memcpy(&a, built, sizeof(a));
    g_assigned.push_back(a);
    return 0;
}

// The client's own operator: the route has a host prefix of `arg` bits.
ekkono host_check(shared_oraa_prefix_extra_op_td *, const void *record, uint8_t arg, uint32_t *flag)
{
    // Reads the record without a null check, so the framework has to turn away a null record
    // before calling it. ClientOperatorTakesNoParameters checks that it does.
    auto r = static_cast<const route *>(record);
    // An error code of the client's own, different from the registry codes used here, so a test
    // can tell that it came through unchanged. The flag is left unwritten on this path.
    if (r->prefixes.empty())
        return 0x4000BEEFu;
    *flag = r->prefixes[0].len == arg;
    return 0;
}

// Segments of four strings, one per entry "address length ge le".
struct segments {
    // Owns the texts that ptrs points to. A copied object would still point into the strings of
    // the one it was copied from.
    std::vector<std::string> strings;
    std::vector<const char *> ptrs;
    explicit segments(std::initializer_list<std::initializer_list<const char *>> entries)
    {
        int i = 0;
        for (auto e : entries) {
            strings.push_back("arg" + std::to_string(i++) + ":" + std::to_string(e.size()));
            for (const char *s : e)
                strings.push_back(s);
        }
        // The pointers are collected only when all strings are in place. Growing the vector moves
        // the strings, and a short text stored inside the string object would move with it,
        // leaving earlier pointers dangling.
        for (const std::string &s : strings)
            ptrs.push_back(s.c_str());
    }
};

shared_oraa_prefix_matchspec_td *entry(const char *a, const char *l, const char *g, const char *e)
{
    shared_oraa_prefix_matchspec_td *m = nullptr;
    bool acl = strlen(l) > 3;
    ekkono rc = acl ? shared_oraa_prefix_cvt_string_to_matchspec_acl(a, l, g, e, &m)
                    : shared_oraa_prefix_cvt_string_to_matchspec(a, l, g, e, &m);
    EXPECT_EQ(rc, 0u);
    return m;
}

int match(const char *route_prefix, shared_oraa_prefix_matchspec_td *m, uint32_t mode)
{
    pfx p = P(route_prefix);
    shared_oraa_prefix_addr_td a{p.family, p.addr, p.len, 0};
    return shared_oraa_prefix_match(&a, m, mode);
}

struct PrefixTest : PolicyTest {
    // The registry keeps the address of this entry as the operator's data, so the array has to
    // live as long as the framework uses it; being a fixture member takes care of that. The 32 is
    // the argument host_check receives, which makes "host-route" true for a /32. The null
    // locations are filled in by SetUp.
    shared_oraa_prefix_extra_op_td extra[1] = {{"host-route", nullptr, host_check, 32}};
    static constexpr const char *import_only[] = {"import", nullptr};
    shared_oraa_prefix_desc_td dest{"destination", get_prefix, set_prefix, extra, 1};

    void SetUp() override
    {
        // The base fixture goes first because fw and err, used by the registration below, come
        // from it.
        PolicyTest::SetUp();
        g_assigned.clear();
        // Has to precede the registration, which takes the operator's locations from here.
        // "import" alone makes "host-route" unknown at an export location.
        extra[0].locations = import_only;
        ASSERT_EQ(shared_oraa_prefix_base_init(fw, err, sizeof(err), &dest, cmp, set_list, cmp, nullptr), 0u) << err;
    }
    static constexpr const char *cmp[] = {"import", "export", nullptr};
    static constexpr const char *set_list[] = {"export", nullptr};

    rpat_stmt_t *set_of(const char *op, const segments &s, ekkono *rc = nullptr)
    {
        return build("destination", RPAT_OP_CMP, op, s.ptrs, rc);
    }
    // Takes over the malloc'd text and frees it. A null result becomes "(null)", since building a
    // std::string from a null pointer is undefined.
    std::string stmt_print(rpat_stmt_t *s)
    {
        char *t = rpat_stmt_print(s);
        std::string out = t != nullptr ? t : "(null)";
        free(t);
        return out;
    }
};

TEST_F(PrefixTest, RegistersTheSetOperatorsAssignAndTheClientsOperators)
{
    const rpat::attribute_record &a = attr("destination");
    ASSERT_EQ(a.cmps.size(), 4u);
    EXPECT_EQ(a.cmps[0].name, "pfxmatch");
    EXPECT_EQ(a.cmps[1].name, "pfxlonger");
    EXPECT_EQ(a.cmps[2].name, "pfxorlonger");
    EXPECT_EQ(a.cmps[3].name, "host-route");
    EXPECT_EQ(a.cmps[3].locations, std::vector<std::string>{"import"});
    // The client's own entry is registered by address, not as a copy.
    EXPECT_EQ(a.cmps[3].data, &extra[0]);
    EXPECT_EQ(a.cmps[0].args, (std::vector<rpat::arg_decl>{{"uint32_t", "1.0", 0, -1}}));
    ASSERT_EQ(a.sets.size(), 1u);
    EXPECT_EQ(a.sets[0].args, (std::vector<rpat::arg_decl>{{"ip_addr_t", "1.0", 1, 1}}));
    EXPECT_TRUE(a.retrievers.empty());
    EXPECT_TRUE(a.value_type.empty());
}

struct match_case {
    // In the order address, length or wildcard, ge, le.
    const char *spec[4];
    const char *route;
    uint32_t mode;
    int expected;
};

// One entry against one route prefix, by mode and family.
TEST(PrefixMatch, ModesAndFamilies)
{
    const match_case cases[] = {
        {{"10.0.0.0", "8", "16", "24"}, "10.1.0.0/16", 1, 1},
        {{"10.0.0.0", "8", "16", "24"}, "10.1.2.0/24", 1, 1},
        {{"10.0.0.0", "8", "16", "24"}, "10.0.0.0/8", 1, 0},
        {{"10.0.0.0", "8", "16", "24"}, "10.1.2.128/25", 1, 0},
        {{"10.0.0.0", "8", "16", "24"}, "11.0.0.0/16", 1, 0},
        {{"10.0.0.0", "8", "8", "8"}, "10.0.0.0/8", 1, 1},
        {{"10.0.0.0", "8", "8", "8"}, "10.1.0.0/16", 1, 0},
        {{"10.0.0.0", "8", "8", "8"}, "10.1.0.0/16", 2, 1},
        {{"10.0.0.0", "8", "8", "8"}, "10.0.0.0/8", 2, 0},
        {{"10.0.0.0", "8", "8", "8"}, "10.1.0.0/16", 3, 1},
        {{"10.0.0.0", "8", "8", "8"}, "10.0.0.0/8", 3, 1},
        {{"10.0.0.0", "8", "8", "8"}, "11.0.0.0/16", 3, 0},
        // A bare address is taken at the entry's length.
        {{"10.0.0.0", "8", "8", "32"}, "10.1.2.3", 1, 1},
        {{"10.0.0.0", "8", "8", "8"}, "10.1.2.3", 1, 0},
        {{"2001:db8::", "32", "32", "64"}, "2001:db8:1::/48", 1, 1},
        {{"2001:db8::", "32", "32", "64"}, "2001:db8:1::/65", 1, 0},
        {{"2001:db8::", "32", "32", "64"}, "2001:db9::/48", 1, 0},
        {{"2001:db8::", "32", "32", "32"}, "2001:db8:0:0:0:0:0:1/128", 2, 1},
        {{"2001:db8::", "32", "32", "32"}, "2001:db8::/32", 2, 0},
        {{"10.0.0.0", "8", "8", "32"}, "2001:db8::/32", 1, 0},
        // Address and wildcard: any 10.x.y.z within the lengths.
        {{"10.0.0.0", "0.255.255.255", "0", "32"}, "10.200.3.4/32", 1, 1},
        {{"10.0.0.0", "0.255.255.255", "0", "32"}, "11.0.0.0/8", 1, 0},
    };
    for (const match_case &c : cases) {
        SCOPED_TRACE(std::string(c.spec[0]) + " " + c.spec[1] + " " + c.spec[2] + " " + c.spec[3] + " vs " + c.route +
                     " mode " + std::to_string(c.mode));
        shared_oraa_prefix_matchspec_td *m = entry(c.spec[0], c.spec[1], c.spec[2], c.spec[3]);
        // Ends the test before the null entry is read on the next line.
        ASSERT_NE(m, nullptr);
        if (m->acl) {
            // The match() helper cannot serve here because it calls the function that takes a
            // mode. The address structure points into p, so p has to stay in scope during the
            // call.
            pfx p = P(c.route);
            shared_oraa_prefix_addr_td a{p.family, p.addr, p.len, 0};
            EXPECT_EQ(shared_oraa_prefix_match_acl(&a, m), c.expected);
        } else {
            EXPECT_EQ(match(c.route, m, c.mode), c.expected);
        }
        shared_oraa_prefix_matchspec_free(m);
    }
}

TEST(PrefixMatch, ConversionsAndTexts)
{
    ip_addr_t a;
    uint32_t len, ge, le;
    // The range has to be ordered and fit the family: 24..16 is reversed and 33 exceeds the 32
    // bits of IPv4, both code(8), while 128 is accepted for IPv6.
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_pfx("10.0.0.0", "8", "24", "16", &a, &len, &ge, &le, 1), code(8));
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_pfx("10.0.0.0", "8", "8", "33", &a, &len, &ge, &le, 1), code(8));
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_pfx("2001:db8::", "32", "32", "128", &a, &len, &ge, &le, 1), 0u);
    EXPECT_EQ(a.family, AF_INET6);
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_pfx("10.0.0.x", "8", "8", "8", &a, &len, &ge, &le, 1), code(6));
    // The last argument switches the strict number test. With 1, "8x" is refused as code(6); with
    // 0, the leading 8 is read and the rest ignored.
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_pfx("10.0.0.0", "8x", "8", "8", &a, &len, &ge, &le, 1), code(6));
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_pfx("10.0.0.0", "8x", "8", "8", &a, &len, &ge, &le, 0), 0u);
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_pfx(nullptr, "8", "8", "8", &a, &len, &ge, &le, 0), code(7));
    shared_oraa_prefix_matchspec_td *m = nullptr;
    // A missing length is code(6) here, while the missing address above is code(7). On failure the
    // output pointer stays null, so there is nothing to free.
    EXPECT_EQ(shared_oraa_prefix_cvt_string_to_matchspec("10.0.0.0", nullptr, "8", "8", &m), code(6));
    EXPECT_EQ(m, nullptr);

    pfx p = P("2001:db8::/32");
    shared_oraa_prefix_addr_td pa{p.family, p.addr, p.len, 0};
    char *t = shared_oraa_prefix_cvt_pfx_to_string(&pa, 0);
    EXPECT_STREQ(t, "2001:db8::/32");
    free(t);
    // A nonzero second argument leaves the length off the text.
    t = shared_oraa_prefix_cvt_pfx_to_string(&pa, 1);
    EXPECT_STREQ(t, "2001:db8::");
    free(t);
    // An unknown family still yields a heap text and not null, so the caller prints and frees it
    // as usual.
    pa.family = 7;
    t = shared_oraa_prefix_cvt_pfx_to_string(&pa, 0);
    EXPECT_STREQ(t, "<<error prefix>>");
    free(t);
}

TEST_F(PrefixTest, BasePrintAndCompare)
{
    route r = R({"10.0.0.0/8"}), r16 = R({"10.0.0.0/16"}), other = R({"10.1.0.0/16"}), v6 = R({"::a00:0/104"});
    // With heap addresses, the print and each comparison below has a buffer to release.
    r.heap = true;
    EXPECT_EQ(print("destination", &r), "10.0.0.0/8");
    route none;
    EXPECT_EQ(print("destination", &none), "<<no prefix>>");
    EXPECT_EQ(print("destination", nullptr), "<<no prefix>>");

    // Neither 0 nor 1, so a comparison that never wrote its result would be noticed.
    uint32_t eq = 9;
    EXPECT_EQ(rpat_fw_base_cmp(fw, "destination", &r, &r16, &eq), 0u);
    EXPECT_EQ(eq, 1u) << "lengths are not compared";
    EXPECT_EQ(rpat_fw_base_cmp(fw, "destination", &r, &other, &eq), 0u);
    EXPECT_EQ(eq, 0u);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "destination", &r, &v6, &eq), 0u);
    EXPECT_EQ(eq, 0u);
    // The client's "not present" for the second record comes back as it is. For a null record
    // get_prefix would give that same answer, so code(7) shows that the null was turned away
    // before the client was asked.
    EXPECT_EQ(rpat_fw_base_cmp(fw, "destination", &r, &none, &eq), ORAA_PLAIN_NOT_PRESENT);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "destination", &r, nullptr, &eq), code(7));
}

// "assign": the verifier leaves the registry's text of its result, a heap
// text, and refuses a variable instead of reading it.
TEST_F(PrefixTest, AssignVerifiesBuildsSetsAndPrints)
{
    // A null parameter stands for a variable. The codes tell the refusals apart: 6 for text that
    // is no address, 5 for a variable, 4 for a wrong number of parameters.
    struct {
        std::vector<const char *> params;
        ekkono code;
    } cases[] = {
        {{"10.0.0.1"}, 0},
        {{"2001:db8::1"}, 0},
        {{"10.0.0.300"}, code(6)},
        {{nullptr}, code(5)},
        {{"10.0.0.1", "10.0.0.2"}, code(4)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.params[0] != nullptr ? c.params[0] : "(variable)");
        verdict v = verify("destination", RPAT_OP_SET, "assign", c.params);
        EXPECT_EQ(v.code, c.code);
        // Text is expected for code 0 as well, unlike the integer attributes, whose verifier
        // leaves none for a valid constant.
        EXPECT_TRUE(v.has_text);
        EXPECT_EQ(v.text, ekko_strerror(c.code));
    }
    rpat_stmt_t *s = build("destination", RPAT_OP_SET, "assign", {"10.0.0.1"});
    ASSERT_NE(s, nullptr);
    route r;
    // The empty route is enough, because set_prefix looks only at the built value.
    ASSERT_EQ(rpat_stmt_set(s, &r), 0u);
    ASSERT_EQ(g_assigned.size(), 1u);
    EXPECT_EQ(g_assigned[0].family, AF_INET);
    EXPECT_EQ(g_assigned[0].address[3], 1);
    EXPECT_EQ(stmt_print(s), "set destination 10.0.0.1");
    ekkono rc;
    EXPECT_EQ(build("destination", RPAT_OP_SET, "assign", {}, &rc), nullptr);
    EXPECT_EQ(rc, code(4));
}

TEST_F(PrefixTest, ClientOperatorTakesNoParameters)
{
    EXPECT_EQ(verify("destination", RPAT_OP_CMP, "host-route", {}).code, 0u);
    // One parameter is already too many, because the operator's argument comes from its
    // registration and not from the policy.
    verdict v = verify("destination", RPAT_OP_CMP, "host-route", {"1"});
    EXPECT_EQ(v.code, code(4));
    EXPECT_EQ(v.text, "Parameters are not allowed !!!");
    // Registered for "import" only, so the lookup fails at the export location before any
    // parameter is checked.
    EXPECT_EQ(verify("destination", RPAT_OP_CMP, "host-route", {}, export_loc).code, RPAT_ERR_NOT_FOUND);

    rpat_stmt_t *s = build("destination", RPAT_OP_CMP, "host-route", {});
    ASSERT_NE(s, nullptr);
    route host = R({"10.0.0.1/32"}), net = R({"10.0.0.0/8"}), none;
    EXPECT_EQ(eval(s, &host), 1u);
    EXPECT_EQ(eval(s, &net), 0u);
    uint32_t result;
    // The client's code reaches the caller unchanged, whereas the null record below is refused
    // with code(3) without host_check running.
    EXPECT_EQ(rpat_stmt_eval(s, &none, &result), 0x4000BEEFu);
    EXPECT_EQ(rpat_stmt_eval(s, nullptr, &result), code(3));
}

TEST(PrefixDecode, KeepsWhatTheFlagsAskFor)
{
    // Two entries are exact, with ge and le equal to the length (8/8/8 and 32/32/32), and one is a
    // range (16..24 under /8). That gives the counts in the table: exact keeps 2, range keeps 1,
    // both flags together keep 3, and no flag keeps none.
    segments s({{"10.0.0.0", "8", "8", "8"}, {"10.0.0.0", "8", "16", "24"}, {"2001:db8::", "32", "32", "32"}});
    auto strings = const_cast<char **>(s.ptrs.data());
    int n = static_cast<int>(s.ptrs.size());
    struct {
        uint32_t flags;
        uint32_t kept;
    } cases[] = {{0, 0}, {ORAA_QUERY_KEEP_EXACT, 2}, {ORAA_QUERY_KEEP_RANGE, 1}, {3, 3}};
    for (const auto &c : cases) {
        shared_oraa_peng_query_pfx_ctx_t q = {};
        q.flags = c.flags;
        shared_oraa_decode_pfxs(n, strings, &q);
        // Leaving entries out is not an error, even when nothing is kept.
        EXPECT_EQ(q.result, 0u) << c.flags;
        EXPECT_EQ(q.count, c.kept) << c.flags;
        // Freeing also clears the flags, so they have to be set again before the context is used
        // for another list, as the steps further down do.
        shared_oraa_free_query_ctx(&q);
        EXPECT_EQ(q.entries, nullptr);
        EXPECT_EQ(q.count, 0u);
        EXPECT_EQ(q.flags, 0u);
    }

    segments acl({{"10.0.0.0", "0.255.255.255", "8", "32"}});
    shared_oraa_peng_query_pfx_ctx_t q = {};
    q.flags = ORAA_QUERY_WILDCARD;
    shared_oraa_decode_pfxs(static_cast<int>(acl.ptrs.size()), const_cast<char **>(acl.ptrs.data()), &q);
    ASSERT_EQ(q.count, 1u);
    EXPECT_EQ(q.entries[0]->acl, 1u);
    EXPECT_EQ(q.entries[0]->wildcard[1], 0xFF);
    shared_oraa_free_query_ctx(&q);

    // A segment of three strings ends the decoding, keeping what came before.
    segments bad({{"10.0.0.0", "8", "8", "8"}, {"10.0.0.0", "8", "8"}});
    // The second segment announces three strings. The first entry stays in the array although the
    // result is an error, so the context needs freeing after a failure too.
    q.flags = ORAA_QUERY_KEEP_EXACT;
    shared_oraa_decode_pfxs(static_cast<int>(bad.ptrs.size()), const_cast<char **>(bad.ptrs.data()), &q);
    EXPECT_EQ(q.result, ORAA_PLAIN_PARAM_MISMATCH);
    EXPECT_EQ(q.count, 1u);
    shared_oraa_free_query_ctx(&q);

    // A list that does not read leaves the array as it was.
    const char *malformed[] = {"arg0:9", "10.0.0.0"};
    q.flags = ORAA_QUERY_KEEP_EXACT;
    shared_oraa_decode_pfxs(2, const_cast<char **>(malformed), &q);
    EXPECT_EQ(q.result, code(6));
    EXPECT_EQ(q.count, 0u);
    // An empty list may be null and replaces the previous code(6) with 0. A null list that claims
    // two strings is refused.
    shared_oraa_decode_pfxs(0, nullptr, &q);
    EXPECT_EQ(q.result, 0u);
    shared_oraa_decode_pfxs(2, nullptr, &q);
    EXPECT_EQ(q.result, code(6));
    shared_oraa_free_query_ctx(&q);
    shared_oraa_free_query_ctx(nullptr);
}

struct set_case {
    const char *op;
    std::vector<std::vector<const char *>> entries;
    // Handed over one per call; in the cases below one matching prefix is enough for the whole
    // route.
    std::vector<const char *> route;
    uint32_t expected;
};

// Builds the same layout as the segments constructor, but from vectors, since the tables hold
// their entries as data and an initializer_list cannot be made from them.
segments make_segments(const std::vector<std::vector<const char *>> &entries)
{
    segments s({});
    int i = 0;
    for (const auto &e : entries) {
        s.strings.push_back("arg" + std::to_string(i++) + ":" + std::to_string(e.size()));
        for (const char *x : e)
            s.strings.push_back(x);
    }
    s.ptrs.clear();
    for (const std::string &x : s.strings)
        s.ptrs.push_back(x.c_str());
    // Returning moves or elides the object, and both keep the string buffer where it is, so the
    // collected pointers stay valid. Returning a copy would break them.
    return s;
}

TEST_F(PrefixTest, PrefixSetsMatchThroughTheirIndex)
{
    const set_case cases[] = {
        // The walk steps back past a node whose entry does not match.
        {"pfxmatch", {{"10.0.0.0", "8", "8", "24"}, {"10.1.0.0", "16", "16", "16"}}, {"10.1.2.0/24"}, 1},
        {"pfxmatch", {{"10.0.0.0", "8", "8", "24"}, {"10.1.0.0", "16", "16", "16"}}, {"10.1.0.0/16"}, 1},
        {"pfxmatch", {{"10.0.0.0", "8", "16", "16"}, {"10.1.0.0", "16", "24", "24"}}, {"10.1.2.0/23"}, 0},
        {"pfxmatch", {{"0.0.0.0", "0", "0", "32"}}, {"192.0.2.1/32"}, 1},
        {"pfxmatch", {{"0.0.0.0", "0", "0", "32"}}, {"2001:db8::/32"}, 0},
        {"pfxmatch", {{"::", "0", "0", "128"}}, {"2001:db8::/32"}, 1},
        {"pfxmatch", {{"10.0.0.1", "0.255.255.0", "32", "32"}}, {"10.7.7.1/32"}, 1},
        {"pfxmatch", {{"10.0.0.1", "0.255.255.0", "32", "32"}}, {"10.7.7.2/32"}, 0},
        {"pfxmatch", {{"10.0.0.1", "0.255.255.0", "32", "32"}}, {"10.7.7.1/31"}, 0},
        // A wildcard entry with an all-zero address keeps its wildcard.
        {"pfxmatch", {{"0.0.0.0", "0.0.0.255", "32", "32"}}, {"0.0.0.7/32"}, 1},
        {"pfxmatch", {{"0.0.0.0", "0.0.0.255", "32", "32"}}, {"10.0.0.0/32"}, 0},
        // Two wildcard entries of one key, other lengths: both are looked at.
        {"pfxmatch", {{"10.0.0.1", "0.0.0.255", "24", "24"}, {"10.0.0.1", "0.0.0.255", "32", "32"}}, {"10.0.0.9/32"}, 1},
        {"pfxmatch", {{"10.0.0.1", "0.0.0.255", "24", "24"}, {"10.0.0.1", "0.0.0.255", "32", "32"}}, {"10.0.0.0/24"}, 1},
        {"pfxlonger", {{"10.0.0.0", "8", "8", "8"}}, {"10.1.0.0/16"}, 1},
        {"pfxlonger", {{"10.0.0.0", "8", "8", "8"}}, {"10.0.0.0/8"}, 0},
        {"pfxorlonger", {{"10.0.0.0", "8", "8", "8"}}, {"10.0.0.0/8"}, 1},
        {"pfxorlonger", {{"10.0.0.0", "8", "8", "8"}}, {"10.1.2.3/32"}, 1},
        {"pfxorlonger", {{"2001:db8::", "32", "32", "128"}}, {"2001:db8:5::/48"}, 1},
        {"pfxorlonger", {{"2001:db8::", "32", "32", "128"}}, {"2001:db9::/48"}, 0},
        // Two prefixes of one route, the second matching.
        {"pfxmatch", {{"10.0.0.0", "8", "8", "8"}}, {"11.0.0.0/8", "10.0.0.0/8"}, 1},
        {"pfxmatch", {{"10.0.0.0", "8", "8", "8"}}, {"11.0.0.0/8", "12.0.0.0/8"}, 0},
        // An empty set never matches.
        {"pfxmatch", {}, {"10.0.0.0/8"}, 0},
    };
    for (const set_case &c : cases) {
        std::string what = std::string(c.op) + " vs " + c.route.back();
        SCOPED_TRACE(what + " (" + std::to_string(c.entries.size()) + " entries)");
        segments s = make_segments(c.entries);
        EXPECT_EQ(verify("destination", RPAT_OP_CMP, c.op, s.ptrs).code, 0u);
        rpat_stmt_t *stmt = set_of(c.op, s);
        ASSERT_NE(stmt, nullptr);
        route r;
        for (const char *t : c.route)
            r.prefixes.push_back(P(t));
        // Each prefix is a separate allocation, so a route with two of them also checks that the
        // first buffer is released before the second is fetched.
        r.heap = true;
        EXPECT_EQ(eval(stmt, &r), c.expected);
        rpat_stmt_free(stmt);
    }
}

// The comparison clears the more-flag itself: a client that never writes
// it is asked once per evaluation.
TEST_F(PrefixTest, ClientAnswersEndTheComparison)
{
    segments s({{"10.0.0.0", "8", "8", "8"}});
    rpat_stmt_t *stmt = set_of("pfxmatch", s);
    ASSERT_NE(stmt, nullptr);
    // This prefix must not match the set. A match could end the comparison by itself, and the
    // single call would then say nothing about the flag.
    route lazy = R({"11.0.0.0/8"});
    lazy.lazy = true;
    EXPECT_EQ(eval(stmt, &lazy), 0u);
    EXPECT_EQ(lazy.calls, 1);

    route absent;
    // "Not present" and "no prefix" both count as a plain non-match with code 0, while another
    // client code, as below, fails the evaluation and is passed on.
    absent.answer = ORAA_PLAIN_NOT_PRESENT;
    EXPECT_EQ(eval(stmt, &absent), 0u);
    absent.answer = ORAA_PLAIN_NO_PREFIX;
    EXPECT_EQ(eval(stmt, &absent), 0u);
    uint32_t result = 5;
    absent.answer = 0x4000BEEFu;
    EXPECT_EQ(rpat_stmt_eval(stmt, &absent, &result), 0x4000BEEFu);
    route odd = R({"10.0.0.0/8"});
    // A family that is neither IPv4 nor IPv6 is an error, code(2), and not a non-match.
    odd.prefixes[0].family = 7;
    EXPECT_EQ(rpat_stmt_eval(stmt, &odd, &result), code(2));
}

TEST_F(PrefixTest, EntriesOfOneKeyShareANodeAndDuplicatesCollapse)
{
    segments s({{"10.0.0.0", "8", "16", "24"}, {"10.0.0.0", "8", "16", "24"}, {"10.0.0.0", "8", "8", "32"},
                {"0.0.0.0", "0", "0", "32"}, {"0.0.0.0", "0", "0", "32"}});
    shared_oraa_prefix_match_ctx_td ctx = {};
    ASSERT_EQ(shared_oraa_prefix_match_ctx_build(static_cast<int>(s.ptrs.size()), const_cast<char **>(s.ptrs.data()),
                                                 &ctx),
              0u);
    EXPECT_EQ(rn_count(ctx.v4_tree), 1u);
    uint8_t key[4] = {10, 0, 0, 0};
    auto node = static_cast<shared_oraa_prefix_info_td *>(rn_search(ctx.v4_tree, key, 8));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->count, 2u);
    EXPECT_EQ(ctx.v4_wild->count, 1u);
    // An empty list is refused here and leaves ctx as it was, so its index can still be handed
    // over below.
    EXPECT_EQ(shared_oraa_prefix_match_ctx_build(0, nullptr, &ctx), ORAA_PLAIN_BAD_DATA);
    // The free function takes over the context block as well as the index, so it cannot be given
    // the one on the stack. The shallow copy passes the trees to the heap block; ctx must not be
    // freed or used after that.
    shared_oraa_prefix_match_ctx_td *heap =
        static_cast<shared_oraa_prefix_match_ctx_td *>(calloc(1, sizeof(shared_oraa_prefix_match_ctx_td)));
    *heap = ctx;
    EXPECT_EQ(shared_oraa_prefix_cmp_match_free(heap), 0u);
    EXPECT_EQ(shared_oraa_prefix_cmp_match_free(nullptr), 0u);
}

TEST_F(PrefixTest, SetsThatDoNotVerifyOrBuild)
{
    // The null sits where the length or wildcard belongs. The table passes this array as a pointer
    // pair, which selects the vector's range constructor and copies all five elements, null
    // included.
    const char *missing_wildcard[] = {"arg0:4", "10.0.0.0", nullptr, "8", "8"};
    struct {
        std::vector<const char *> params;
        ekkono code;
        const char *text;
    } cases[] = {
        {{"arg0:4", "10.0.0.0", "8", "24", "16"}, code(8), "Invalid prefix match parameters."},
        {{"arg0:4", "10.0.0.0", "8", "8", "8", "arg1:3", "10.0.0.0", "8", "8"}, ORAA_PLAIN_PARAM_MISMATCH,
         "Parameter mismatch."},
        {{"arg0:9", "10.0.0.0"}, code(6), "Internal error:  malformed paramters"},
        {{"arg0:4", "10.0.0.0", "0.0.0.x55", "8", "8"}, code(6), "Invalid prefix match parameters."},
        {{missing_wildcard, missing_wildcard + 5}, code(7), "Invalid prefix match parameters."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        verdict v = verify("destination", RPAT_OP_CMP, "pfxmatch", c.params);
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(v.text, c.text);
        // The constructor reports every refused entry as a mismatch; a list
        // that does not read as the reader's code. What it built is freed.
        ekkono rc;
        EXPECT_EQ(build("destination", RPAT_OP_CMP, "pfxmatch", c.params, &rc), nullptr);
        // Two cases carry code(6), and the parameter count separates them. "arg0:9" with one
        // string behind it is a list that cannot be read and keeps code(6); the bad wildcard
        // "0.0.0.x55" sits in a well-formed list of five and becomes a mismatch.
        EXPECT_EQ(rc, c.code == code(6) && c.params.size() == 2 ? code(6) : ORAA_PLAIN_PARAM_MISMATCH);
        // The build alone leaves nothing behind either.
        shared_oraa_prefix_match_ctx_td ctx = {};
        EXPECT_NE(shared_oraa_prefix_match_ctx_build(static_cast<int>(c.params.size()),
                                                     const_cast<char **>(c.params.data()), &ctx),
                  0u);
        // Holds even for the case whose first entry is valid and only the second is malformed: a
        // failed build must not leave a partial index or dangling pointers in the context.
        EXPECT_EQ(ctx.v4_tree, nullptr);
        EXPECT_EQ(ctx.v6_wild, nullptr);
        EXPECT_EQ(ctx.v4_groups, nullptr);
    }
}

// A framework call that fails after the set was indexed: the constructor
// returns its code and frees the index once (the sanitizers check).
TEST_F(PrefixTest, FailureMidConstructionFreesEverythingOnce)
{
    constexpr ekkono injected = 0x4000ABCDu;
    // A plain prefix of each family, a zero-length one and an address with a wildcard fill
    // different parts of the index, so the cleanup has something to free in each.
    segments s({{"10.0.0.0", "8", "8", "24"}, {"2001:db8::", "32", "32", "64"}, {"0.0.0.0", "0", "0", "0"},
                {"10.0.0.1", "0.0.0.255", "32", "32"}});
    for (rpat_call_t call : {RPAT_CALL_NEW_CMP_INSTANCE, RPAT_CALL_CMP_INSTANCE_CMP, RPAT_CALL_CMP_INSTANCE_PRINT,
                             RPAT_CALL_CMP_INSTANCE_PRINT_CTX}) {
        for (const char *op : {"pfxmatch", "pfxorlonger"}) {
            SCOPED_TRACE(std::string(rpat_call_name(call)) + " " + op);
            // Set again before each build, so each pair of call and operator meets its own
            // failure.
            rpat_fail_call(call, 0, injected);
            ekkono rc;
            EXPECT_EQ(set_of(op, s, &rc), nullptr);
            EXPECT_EQ(rc, injected);
        }
    }
}

TEST_F(PrefixTest, PrintTexts)
{
    struct {
        const char *op;
        std::vector<const char *> entry;
        const char *text;
    } cases[] = {
        {"pfxmatch", {"10.0.0.0", "8", "16", "24"}, "destination in (10.0.0.0/8 ge 16 le 24 ...)"},
        {"pfxmatch", {"10.0.0.0", "8", "8", "32"}, "destination in (10.0.0.0/8 ...)"},
        {"pfxmatch", {"10.0.0.0", "8", "16", "32"}, "destination in (10.0.0.0/8 ge 16 ...)"},
        {"pfxmatch", {"10.0.0.0", "8", "24", "24"}, "destination in (10.0.0.0/8 eq 24 ...)"},
        {"pfxmatch", {"10.0.0.0", "0.255.255.255", "8", "32"}, "destination in (10.0.0.0/0.255.255.255 ...)"},
        {"pfxorlonger", {"2001:db8::", "32", "32", "128"}, "destination or-longer (2001:db8::/32 ...)"},
        {"pfxlonger", {"10.0.0.0", "8", "8", "8"}, "destination longer-than (10.0.0.0/8 eq 8 ...)"},
    };
    for (const auto &c : cases) {
        segments s = make_segments({c.entry});
        rpat_stmt_t *stmt = set_of(c.op, s);
        ASSERT_NE(stmt, nullptr);
        EXPECT_EQ(stmt_print(stmt), c.text);
    }
    segments none({});
    // A set without entries still builds, and its text is empty, without even the attribute name.
    rpat_stmt_t *empty = set_of("pfxmatch", none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(stmt_print(empty), "");
}

// A '%' in the attribute name is text, never a conversion.
TEST_F(PrefixTest, PercentInTheAttributeNameIsPrintedAsIs)
{
    // Used as a format string, this name would make %s and %n fetch arguments that do not exist,
    // and %n would write through one. The name has to pass through registration, lookup and
    // printing unchanged.
    shared_oraa_prefix_desc_td odd{"pre%s%n%fix", get_prefix, set_prefix, nullptr, 0};
    ASSERT_EQ(shared_oraa_prefix_base_init(fw, err, sizeof(err), &odd, cmp, set_list, cmp, nullptr), 0u) << err;
    segments s({{"10.0.0.0", "8", "16", "24"}});
    rpat_stmt_t *stmt = build("pre%s%n%fix", RPAT_OP_CMP, "pfxmatch", s.ptrs);
    ASSERT_NE(stmt, nullptr);
    EXPECT_EQ(stmt_print(stmt), "pre%s%n%fix in (10.0.0.0/8 ge 16 le 24 ...)");
}

}  // namespace
