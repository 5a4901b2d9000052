// The attributes answered by services: rib-has-route "in" against the routes
// the RIB service of a platformd (in a thread of the test) holds, "async"
// and "track" through the policy engine's asynchronous services, whose
// registrations, answers and callbacks the test drives (peng_ctl.h).
#include <arpa/inet.h>
#include <string.h>

#include "ip_rib.h"
#include "peng_ctl.h"
#include "platformd_fixture.h"
#include "policy_fixture.h"
#include "rib/rib_service.h"

namespace {

using namespace policy_test;
using namespace sr_services;

// Shared by the records' default table and by rib_route, so lookups and added routes meet in one
// table.
constexpr uint32_t T4 = 0x11000000;
// A code the tests recognise when it comes back unchanged from the client or a service.
constexpr ekkono client_refusal = 0x4000BEEFu;

// The route record names the RIB connection and table its policy runs in.
struct route {
    ip_rib_conn_t *conn = nullptr;
    uint32_t table = T4;
    // Anything but 0 makes rib_ctx refuse with this code.
    ekkono answer = 0;
};

// The client callback the rib-has-route attribute asks for connection and table. A refusal returns
// before either output is set, so they are valid only when the result is 0.
ekkono rib_ctx(const void *record, ip_rib_conn_t **conn, uint32_t *table)
{
    auto r = static_cast<const route *>(record);
    if (r->answer != 0)
        return r->answer;
    *conn = r->conn;
    *table = r->table;
    return 0;
}

// Segments of four strings per entry.
std::vector<const char *> entries(const std::vector<std::vector<const char *>> &list, std::vector<std::string> &keep)
{
    keep.clear();
    // out keeps pointers into the strings of keep. Without the reserve, growing the vector would
    // move short strings, whose text lies inside the string object, and leave the earlier pointers
    // dangling.
    keep.reserve(list.size());
    std::vector<const char *> out;
    for (size_t i = 0; i < list.size(); i++) {
        // The marker counts the strings really given, so a four-string entry gets "arg0:4" and an
        // incomplete one "arg0:3", which lets tests pass wrong lengths on purpose.
        keep.push_back("arg" + std::to_string(i) + ":" + std::to_string(list[i].size()));
        out.push_back(keep.back().c_str());
        for (const char *s : list[i])
            out.push_back(s);
    }
    return out;
}

struct AsyncTest : PolicyTest {
    shared_oraa_rhr_desc_td rhr{nullptr, rib_ctx};
    int track_desc = 0;
    // Holds the markers of the latest entries call. The next call clears them, which ends the
    // validity of the list made before.
    std::vector<std::string> keep;
    static constexpr const char *cmp[] = {"import", "export", nullptr};

    void SetUp() override
    {
        PolicyTest::SetUp();
        // The tests compare exact numbers of registrations and callbacks, so each has to start
        // from none.
        peng_ctl::reset();
        ASSERT_EQ(shared_oraa_rhr_base_init(fw, err, sizeof(err), &rhr, cmp, nullptr, nullptr, nullptr), 0u) << err;
        ASSERT_EQ(shared_oraa_track_base_init(fw, err, sizeof(err), &track_desc, cmp, nullptr, nullptr, nullptr), 0u)
            << err;
    }
    // With rc null a failed construct is a test failure; a test that expects a failure passes rc
    // and checks the code itself.
    rpat_stmt_t *rhr_stmt(const char *op, const std::vector<std::vector<const char *>> &list, ekkono *rc = nullptr)
    {
        return build("rib-has-route", RPAT_OP_CMP, op, entries(list, keep), rc);
    }
    rpat_stmt_t *track(const char *name, const char *state)
    {
        // One segment with two values, name and state, unlike the address lists with one segment
        // per entry.
        return build("track", RPAT_OP_CMP, "is", {"arg0:2", name, state});
    }
    std::string stmt_print(rpat_stmt_t *s)
    {
        char *t = rpat_stmt_print(s);
        std::string out = t != nullptr ? t : "(null)";
        free(t);
        return out;
    }
};

// "in" against a RIB service.
struct RibHasRouteTest : AsyncTest {
    // Being a member, it is constructed before SetUp binds to the RIB and destroyed after TearDown
    // has unbound.
    sr_platformd_fixture fx;
    ip_rib_conn_t *conn = nullptr;

    void SetUp() override
    {
        AsyncTest::SetUp();
        ASSERT_GE(ip_rib_bind(IP_RIB_AFI_IPV4, &conn), 0);
    }
    void TearDown() override
    {
        // The connection is released before the base TearDown frees the framework.
        ip_rib_unbind(&conn);
        AsyncTest::TearDown();
    }
    void rib_route(const char *prefix, uint32_t len)
    {
        // Puts the route straight into the service's state, so the only client traffic under test
        // is the lookup itself.
        fx.with<rib_service>([&](rib_service &s) {
            sr_rib_route_ctl c;
            c.table_id = T4;
            c.protocol = "connected";
            uint8_t b[4];
            inet_pton(AF_INET, prefix, b);
            c.prefix.set(b, 4);
            c.length = len;
            c.ifhandle = 5;
            EXPECT_EQ(s.state().route_add(c), 0u);
        });
    }
    // Builds, evaluates and frees one statement. 99 stands for no result, as matches are 0 or 1;
    // expected_code is for lists whose evaluation ends in an error.
    uint32_t in(const std::vector<std::vector<const char *>> &list, ekkono expected_code = 0)
    {
        rpat_stmt_t *s = rhr_stmt("in", list);
        EXPECT_NE(s, nullptr);
        if (s == nullptr)
            return 99;
        // Only conn is given; table stays T4 and answer stays 0, so rib_ctx accepts.
        route r{conn};
        uint32_t result = 99;
        EXPECT_EQ(rpat_stmt_eval(s, &r, &result), expected_code);
        rpat_stmt_free(s);
        return result;
    }
};

TEST_F(AsyncTest, RegistersInAtTheFirstLocationOnly)
{
    const rpat::attribute_record &a = attr("rib-has-route");
    ASSERT_EQ(a.cmps.size(), 2u);
    EXPECT_EQ(a.cmps[0].name, "in");
    // SetUp passes both locations for the whole attribute, yet "in" gets only the first of them
    // while "async" gets both.
    EXPECT_EQ(a.cmps[0].locations, std::vector<std::string>{"import"});
    EXPECT_EQ(a.cmps[1].name, "async");
    EXPECT_EQ(a.cmps[1].locations, (std::vector<std::string>{"import", "export"}));
    EXPECT_EQ(a.base_print_data, nullptr);
    const rpat::attribute_record &t = attr("track");
    ASSERT_EQ(t.cmps.size(), 1u);
    EXPECT_EQ(t.cmps[0].args, (std::vector<rpat::arg_decl>{{"", "", 1, 3}}));
    route r;
    EXPECT_EQ(print("rib-has-route", &r), "<<rib-has-route>>");
    EXPECT_EQ(print("rib-has-route", nullptr), "<<no prefix>>");
    EXPECT_EQ(print("track", &r), "<<track-id>>");
    uint32_t eq = 0;
    // Track compares the same record as equal, whereas rib-has-route reports a missing record with
    // code(2) instead of an answer.
    EXPECT_EQ(rpat_fw_base_cmp(fw, "track", &r, &r, &eq), 0u);
    EXPECT_EQ(eq, 1u);
    EXPECT_EQ(rpat_fw_base_cmp(fw, "rib-has-route", &r, nullptr, &eq), code(2));
}

TEST_F(RibHasRouteTest, LooksUpTheRoutesTheRibHolds)
{
    rib_route("10.1.0.0", 16);
    // The exact lookup misses, the range lookup finds the /16.
    EXPECT_EQ(in({{"10.0.0.0", "8", "8", "24"}}), 1u);
    EXPECT_EQ(in({{"10.0.0.0", "8", "8", "8"}}), 0u);
    EXPECT_EQ(in({{"10.0.0.0", "8", "8", "12"}}), 0u);
    // A miss on the first entry does not end the evaluation; the second entry matches exactly.
    EXPECT_EQ(in({{"10.9.0.0", "16", "16", "16"}, {"10.1.0.0", "16", "16", "16"}}), 1u);
    // An IPv6 entry on an IPv4 connection, after an IPv4 entry that misses.
    EXPECT_EQ(in({{"10.9.0.0", "16", "16", "16"}, {"2001:db8::", "32", "32", "32"}}, ORAA_RHR_AFI_MISMATCH), 0u);
    // The default route is looked up as an all-zero address (kind 2).
    EXPECT_EQ(in({{"0.0.0.0", "0", "0", "0"}}), 0u);
    // The same lookup missed just before with only the /16 present, so this route alone turns the
    // answer to 1.
    rib_route("0.0.0.0", 0);
    EXPECT_EQ(in({{"0.0.0.0", "0", "0", "0"}}), 1u);

    rpat_stmt_t *s = rhr_stmt("in", {{"10.1.0.0", "16", "16", "16"}});
    ASSERT_NE(s, nullptr);
    // The statement would match the /16, but the callback's refusal comes first and is returned as
    // the evaluation's code.
    route refused{conn, T4, client_refusal};
    uint32_t result;
    EXPECT_EQ(rpat_stmt_eval(s, &refused, &result), client_refusal);
    EXPECT_EQ(rpat_stmt_eval(s, nullptr, &result), code(2));
    EXPECT_EQ(stmt_print(s), "rib-has-route in (10.1.0.0/16 eq 16 ...)");
    // "in" accepts an update without a request, where "async" answers code(2) and track
    // ORAA_PLAIN_NO_ANSWER.
    EXPECT_EQ(rpat_stmt_update(s, nullptr), 0u);
}

TEST_F(AsyncTest, VerifiersRefuseGapsRangesAndLongSets)
{
    // One entry above the limit of 16, each valid by itself, so only the count can be refused.
    std::vector<std::vector<const char *>> seventeen(17, std::vector<const char *>{"10.0.0.0", "8", "8", "8"});
    struct {
        const char *op;
        std::vector<std::vector<const char *>> list;
        ekkono code;
        const char *text;
    } cases[] = {
        {"in", {{"10.0.0.0", "8", "8", "24"}}, 0, nullptr},
        {"in", {{"10.0.0.0", "8", "16", "24"}}, 3, "The rib-has-route operator does not support gaps in prefix ranges."},
        {"in", {{"10.0.0.0", "8", "8", "33"}}, code(8), "Invalid prefix match parameters."},
        {"in", {{"10.0.0.0", "8", "8"}}, 4, "Parameter mismatch."},
        {"async", {{"10.0.0.0", "8", "8", "8"}, {"2001:db8::", "32", "32", "32"}}, 0, nullptr},
        {"async", seventeen, 3, "Internal error: RHR async supports maximum of 16 entries in prefix-set"},
        {"async", {{"10.0.0.0", "8", "8", "16"}}, 3, "The rib-has-route async operator does not support prefix ranges."},
        {"async", {{"10.0.0.0", "8", "16", "16"}}, 3, "The rib-has-route operator does not support gaps in prefix ranges."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.list.size()));
        verdict v = verify("rib-has-route", RPAT_OP_CMP, c.op, entries(c.list, keep));
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(v.has_text, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(v.text, c.text);
        }
    }
    EXPECT_EQ(verify("rib-has-route", RPAT_OP_CMP, "in", {}).text, "Internal error:  no parameters");
    // The marker promises seven strings and none follow.
    EXPECT_EQ(verify("rib-has-route", RPAT_OP_CMP, "async", {"arg0:7"}).text, "Internal error:  malformed paramters");
    ekkono rc;
    EXPECT_EQ(rhr_stmt("in", {{"10.0.0.0", "8", "16", "24"}}, &rc), nullptr);
    // Construct finds the gap as well but reports 4 where the verifier gave 3.
    EXPECT_EQ(rc, 4u);
}

// Statements without parameters have no context: they build, run, and are
// freed without one.
TEST_F(AsyncTest, StatementsWithoutParametersHaveNoContext)
{
    for (const char *op : {"in", "async"}) {
        rpat_stmt_t *s = build("rib-has-route", RPAT_OP_CMP, op, {});
        ASSERT_NE(s, nullptr) << op;
        rpat_stmt_free(s);
    }
    // Track also builds without parameters, but evaluating it has no name to ask about and says so
    // with a code instead of a non-match.
    rpat_stmt_t *t = build("track", RPAT_OP_CMP, "is", {});
    ASSERT_NE(t, nullptr);
    route r;
    uint32_t result;
    EXPECT_EQ(rpat_stmt_eval(t, &r, &result), ORAA_PLAIN_NO_ANSWER);
    rpat_stmt_free(t);
    // The free callbacks have to accept null, since these statements have no context to hand them.
    EXPECT_EQ(shared_oraa_track_is_free(nullptr), 0u);
    EXPECT_EQ(shared_oraa_rhr_in_free(nullptr), 0u);
}

TEST_F(AsyncTest, AsyncRegistersOncePerRequestKeyAndReadsTheCachedAnswer)
{
    rpat_stmt_t *s = rhr_stmt("async", {{"10.0.0.0", "8", "8", "8"}, {"2001:db8::", "32", "32", "32"}});
    ASSERT_NE(s, nullptr);
    // The list is global: it gains an entry when the statement is built and must be empty again
    // once the statement is freed.
    EXPECT_NE(oraa_eecompi_rhr_info_list, nullptr);
    route r;
    uint32_t result = 7;
    // An answer belongs to a request key. Key 42 is usable but has no registration yet, while key
    // 0 is refused with a different code.
    EXPECT_EQ(rpat_stmt_eval_async(s, &r, 42, &result), ORAA_PLAIN_NO_PREFIX) << "no answer before the update";
    EXPECT_EQ(rpat_stmt_eval_async(s, &r, 0, &result), ORAA_PLAIN_NO_ANSWER);

    peng_rhr_req_t req{0x1122334455667788u, 0x99, 7, 42};
    ASSERT_EQ(rpat_stmt_update(s, &req), 0u);
    // Updating again with the same key succeeds without reaching the service, so repeating an
    // update is harmless.
    ASSERT_EQ(rpat_stmt_update(s, &req), 0u);
    std::vector<peng_ctl::rhr_registration> regs = peng_ctl::rhr_registrations();
    ASSERT_EQ(regs.size(), 1u) << "a second update of the key registers nothing";
    EXPECT_EQ(regs[0].w, 0x1122334455667788u);
    EXPECT_EQ(regs[0].h, 0x99);
    EXPECT_EQ(regs[0].b, 7u);
    EXPECT_EQ(regs[0].request_key, 42u);
    // Both entries travel in one registration, in list order and whatever their family.
    EXPECT_EQ(regs[0].prefixes, (std::vector<std::string>{"10.0.0.0/8", "2001:db8::/32"}));
    EXPECT_NE(peng_ctl::rhr_context(42), nullptr);

    // Once registered, the key evaluates without error even though no answer has come; until then
    // the result reads 0.
    EXPECT_EQ(rpat_stmt_eval_async(s, &r, 42, &result), 0u);
    EXPECT_EQ(result, 0u);
    // The answer is delivered to the registration by its id, and the next evaluation reads it
    // without a new request.
    ASSERT_TRUE(peng_ctl::rhr_answer(regs[0].id, 1));
    EXPECT_EQ(rpat_stmt_eval_async(s, &r, 42, &result), 0u);
    EXPECT_EQ(result, 1u);
    // The service's callback reaches the engine with the request key twice.
    std::vector<peng_ctl::rhr_heard> heard = peng_ctl::rhr_heard_callbacks();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].service, 42u);
    EXPECT_EQ(heard[0].request_key, 42u);
    EXPECT_EQ(heard[0].reg_id, regs[0].id);
    EXPECT_EQ(heard[0].answer, 1u);

    // A new key on the same statement makes a second registration beside the first.
    peng_rhr_req_t other{1, 2, 3, 43};
    ASSERT_EQ(rpat_stmt_update(s, &other), 0u);
    EXPECT_EQ(peng_ctl::rhr_active(), 2u);
    EXPECT_EQ(stmt_print(s), "rib-has-route async (10.0.0.0/8 eq 8 ...)");

    // Freeing the statement ends its registrations with the service.
    rpat_stmt_free(s);
    // Both keys' registrations go with the one statement. One left behind would let the service
    // call back into a freed context.
    EXPECT_EQ(peng_ctl::rhr_active(), 0u);
    EXPECT_EQ(peng_ctl::rhr_context(42), nullptr) << "the engine keeps no freed context";
    EXPECT_EQ(oraa_eecompi_rhr_info_list, nullptr);
}

// A request the service does not take is reported and leaves nothing
// registered.
TEST_F(AsyncTest, AsyncReportsRequestsTheServiceDoesNotTake)
{
    rpat_stmt_t *s = rhr_stmt("async", {{"10.0.0.0", "8", "8", "8"}});
    ASSERT_NE(s, nullptr);
    route r;
    uint32_t result;

    // The failure applies to the next registration only, and its code comes back from the update
    // unchanged.
    peng_ctl::rhr_fail_next_register(client_refusal);
    peng_rhr_req_t req{0, 0, 0, 42};
    EXPECT_EQ(rpat_stmt_update(s, &req), client_refusal);

    // The service makes this registration, but an id of 0 counts as none on the statement's side:
    // the update fails and key 42 still has no answer to read.
    peng_ctl::rhr_next_id(0);
    EXPECT_NE(rpat_stmt_update(s, &req), 0u) << "id 0";
    EXPECT_EQ(rpat_stmt_eval_async(s, &r, 42, &result), ORAA_PLAIN_NO_PREFIX);

    // Key 0 is refused before the service hears of it, which the unchanged count of 1 confirms.
    peng_rhr_req_t no_key{0, 0, 0, 0};
    EXPECT_NE(rpat_stmt_update(s, &no_key), 0u) << "key 0";
    EXPECT_EQ(peng_ctl::rhr_active(), 1u) << "only the id-0 registration, which the service made";

    EXPECT_EQ(rpat_stmt_update(s, nullptr), code(2));
    // The entry has address and length but no range. The async construct lets it through, so the
    // update is where it is caught, with code(4).
    rpat_stmt_t *short_list = build("rib-has-route", RPAT_OP_CMP, "async", {"arg0:2", "10.0.0.0", "8"});
    ASSERT_NE(short_list, nullptr);
    EXPECT_EQ(rpat_stmt_update(short_list, &req), code(4));
    rpat_stmt_free(short_list);
    rpat_stmt_free(s);
}

TEST_F(AsyncTest, TrackVerifiesNameAndState)
{
    // The limit of 32 is inclusive, so the two names sit on either side of it. They are variables
    // because the cases keep only pointers to their text.
    std::string n32(32, 'a'), n33(33, 'a');
    struct {
        std::vector<const char *> params;
        ekkono code;
        const char *text;
    } cases[] = {
        {{"arg0:2", n32.c_str(), "up"}, 0, nullptr},
        {{"arg0:2", "obj", "down"}, 0, nullptr},
        {{"arg0:2", n33.c_str(), "up"}, code(6), "length of track name should be equal or less than 32"},
        {{"arg0:2", "obj", "UP"}, code(6), "Internal error:  wrong track status parameter"},
        {{"arg0:1", "obj"}, code(6), "malformed track parameters"},
        {{}, code(7), "Internal error:  no parameters"},
    };
    for (const auto &c : cases) {
        verdict v = verify("track", RPAT_OP_CMP, "is", c.params);
        EXPECT_EQ(v.code, c.code);
        EXPECT_EQ(v.has_text, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(v.text, c.text);
        }
    }
}

TEST_F(AsyncTest, TrackRegistersANameOnceAndComputesItsState)
{
    rpat_stmt_t *up = track("obj", "up"), *down = track("obj", "down");
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    route r;
    uint32_t result = 99;
    // Unlike "async", track evaluates without error before its first update and simply does not
    // match.
    EXPECT_EQ(rpat_stmt_eval(up, &r, &result), 0u) << "before any update";
    EXPECT_EQ(result, 0u);

    // Only the addresses of these two matter: the engine is given them as requests and hands one
    // back in the callback checked below.
    int req1 = 1, req2 = 2;
    ASSERT_EQ(rpat_stmt_update(up, &req1), 0u);
    ASSERT_EQ(rpat_stmt_update(down, &req2), 0u);
    // This is a local copy, so state changes made further down do not appear in it.
    std::map<std::string, peng_ctl::ot_name> names = peng_ctl::ot_names();
    ASSERT_EQ(names.count("obj"), 1u);
    // Both statements name "obj": it is registered once, with one request per statement, state 1
    // for up and 2 for down.
    EXPECT_EQ(names["obj"].registrations, 1u);
    ASSERT_EQ(names["obj"].requests.size(), 2u);
    EXPECT_EQ(names["obj"].requests[0].state, 1u);
    EXPECT_EQ(names["obj"].requests[1].state, 2u);
    EXPECT_EQ(peng_ctl::ot_updates(), (std::vector<std::string>{"arg0:2 obj up", "arg0:2 obj down"}));

    // Neither statement is updated again; each compares the new state with its own, so exactly one
    // of the two matches.
    peng_ctl::ot_set_state("obj", PENG_OT_STATE_UP);
    EXPECT_EQ(eval(up, &r), 1u);
    EXPECT_EQ(eval(down, &r), 0u);
    peng_ctl::ot_set_state("obj", PENG_OT_STATE_DOWN);
    EXPECT_EQ(eval(up, &r), 0u);
    EXPECT_EQ(eval(down, &r), 1u);
    std::vector<peng_ctl::ot_heard> heard = peng_ctl::ot_heard_callbacks();
    // Two state changes give two callbacks, not four, although two requests wait on the name. The
    // one checked carries the first request.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].name, "obj");
    EXPECT_EQ(heard[1].state, 2u);
    EXPECT_EQ(heard[1].request, &req1);

    EXPECT_EQ(stmt_print(up), "<<obj is up>>");
    EXPECT_EQ(rpat_stmt_update(up, nullptr), ORAA_PLAIN_NO_ANSWER);

    // A failed search leaves the name out of the service.
    rpat_stmt_t *other = track("other", "up");
    peng_ctl::ot_fail_next_search(client_refusal);
    // The update still returns 0 although the search failed, so the code alone does not show that
    // the name is missing from the service.
    EXPECT_EQ(rpat_stmt_update(other, &req1), 0u);
    EXPECT_EQ(peng_ctl::ot_names().count("other"), 0u);
}

}  // namespace
