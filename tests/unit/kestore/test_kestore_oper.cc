// Operational data through the store in a platformd thread: a provider whose
// loop the test pumps, and readers on a thread of their own (a reader
// blocks, so it cannot share the provider's thread).
#include <gtest/gtest.h>
#include <unistd.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "kestore.h"
#include "sr_store_proto.h"
#include "kestore_test_trees.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "sr_paths.h"
#include "store/store_service.h"

using kestore_test::seen;

namespace {

// The provider binds at this root, and so do the readers that go through OperTest::read, so the
// relative path "table/0" in a test means /oper/test/gl/ipv6/table/0.
const char *ROOT = "/oper/test/gl/ipv6/";

// The find callback receives just the request, so the tree is supplied here. It has to be the tree
// registered in SetUp, or find would search other nodes than the ones get and list answer from.
ekkono test_find(kestore_dpx_req_t *req)
{
    return dpx_common_find(&kestore_test::oper_tree, req);
}

ekkono test_finddata(kestore_dpx_req_t *req)
{
    return dpx_common_finddata(&kestore_test::oper_tree, req);
}

// Filled on the reader thread and examined by the test after that thread is joined, so the plain
// fields need no lock.
struct read_result {
    ekkono rc = 0;
    int32_t kind = 0;
    std::string data;
    std::vector<std::string> names;  // "name" or "name=record"
    // Covers the read itself without the bind before it, and stays 0 when the bind fails.
    double seconds = 0;
};

// Each test gets a new event manager and a provider registered over the whole of ROOT. The
// provider answers while a test pumps the loop, so get, datalist and list all go through read,
// which pumps on the test thread while the blocking call waits on another.
struct OperTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    kestore_handle_t *provider = nullptr;
    kestore_dpx_reg_t *reg = nullptr;

    void SetUp() override
    {
        // The record of callbacks is shared between tests and outlives the fixture, so entries
        // from an earlier test would upset the size checks.
        seen.clear();
        evm = event_create_manager(0, 0, 8);
        pump = std::make_unique<sr_loop_pump>(evm);
        // Provider handles in this file pass 1 as the last argument, and reader handles pass 0.
        ASSERT_EQ(_kestore_bind(&provider, ROOT, 1), 0u);
        kestore_dpx_fns_t *fns = nullptr;
        ASSERT_EQ(kestore_dpx_fns_init(&fns), 0u);
        fns->get = backend_dpx_get_cb;
        fns->list = backend_dpx_list_cb;
        fns->datalist = backend_dpx_datalist_cb;
        fns->find = test_find;
        fns->finddata = test_finddata;
        // The empty relative path claims ROOT itself. Callbacks are dispatched through evm, so
        // nothing is answered until the pump runs; reg is kept for the test that unregisters.
        ASSERT_EQ(kestore_register_dpx2(provider, "", fns, evm, &kestore_test::oper_tree, 0, &reg), 0u);
    }
    void TearDown() override
    {
        // The handle goes before the event manager its registration uses. A test that has already
        // unbound the provider sets it to null, which unbind accepts.
        _kestore_unbind(provider);
        event_destroy_manager(evm);
    }

    // Runs one read on a reader thread with its own handle while the
    // provider's loop is pumped (or not).
    read_result read(std::function<ekkono(kestore_handle_t *, read_result &)> fn, bool serve = true,
                     uint32_t timeout_ms = 0, uint32_t max_reply = 0)
    {
        read_result out;
        // Shared by the reader, which sets it, and the pump's condition, which polls it from the
        // test thread, hence atomic.
        std::atomic<bool> done{false};
        std::thread reader([&] {
            kestore_handle_t *h = nullptr;
            out.rc = _kestore_bind(&h, ROOT, 0);
            if (out.rc == 0) {
                kestore_set_limits(h, timeout_ms, max_reply);
                auto t0 = std::chrono::steady_clock::now();
                out.rc = fn(h, out);
                out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            }
            // Also reached after a failed bind, when h is still null.
            _kestore_unbind(h);
            // Set last, so the loop is still being pumped while the reader reads and unbinds.
            done = true;
        });
        // With serve false nobody answers the request, and the reader has to return through its
        // own timeout. The join below waits for it in both cases, since the lambda writes to
        // locals of this function.
        if (serve)
            pump->run_until([&] { return done.load(); }, 15000);
        reader.join();
        return out;
    }

    // Turns a finished list call into names and takes over the list: on success it is freed here,
    // on an error dl is left untouched and the code passed through. An entry without data becomes
    // "name", one with data "name=record".
    static ekkono collect(ekkono rc, kestore_datalist_t *dl, read_result &out)
    {
        if (rc != 0)
            return rc;
        const char *name;
        int32_t kind;
        const void *data;
        uint32_t length;
        // A null name with a zero return marks the end of the list. The strings are copied out
        // because the list is freed right after the loop.
        while (kestore_datalist_next(dl, &name, &kind, &data, &length) == 0 && name != nullptr)
            out.names.push_back(length != 0 ? std::string(name) + "=" + std::string((const char *)data, length)
                                            : std::string(name));
        kestore_datalist_free(dl);
        return 0;
    }

    read_result get(const std::string &path, bool serve = true, uint32_t timeout_ms = 0)
    {
        return read(
            [path](kestore_handle_t *h, read_result &out) {
                void *data = nullptr;
                uint32_t length = 0;
                out.kind = 7;
                ekkono rc = kestore_item_get(h, path.c_str(), &out.kind, &data, &length, 0);
                if (rc == 0)
                    out.data.assign((const char *)data, length);
                // Runs on failure too, where data may still be null, which free ignores.
                free(data);
                return rc;
            },
            serve, timeout_ms);
    }

    read_result datalist(const std::string &path, uint32_t max_reply = 0)
    {
        return read(
            [path](kestore_handle_t *h, read_result &out) {
                kestore_datalist_t *dl = nullptr;
                uint32_t count = 0;
                ekkono rc = kestore_datalist(h, path.c_str(), "", &count, &dl, 0);
                return collect(rc, dl, out);
            },
            true, 0, max_reply);
    }

    read_result list(const std::string &path, const std::string &filter = "", uint32_t flags = 0)
    {
        return read([path, filter, flags](kestore_handle_t *h, read_result &out) {
            kestore_datalist_t *dl = nullptr;
            uint32_t count = 0;
            ekkono rc = kestore_list(h, path.c_str(), filter.c_str(), &count, &dl, flags);
            return collect(rc, dl, out);
        });
    }
};

TEST_F(OperTest, AReaderGetsWhatTheProviderAnswersWithTheKeysOfItsPath)
{
    read_result r = get("vrf/red/default/2/1/topology/2001:db8::,64");
    ASSERT_EQ(r.rc, 0u);
    EXPECT_EQ(r.kind, KESTORE_KIND_RECORD);
    EXPECT_EQ(r.data, "topo_get:red;default;2;1;2001:db8::;64;");
    ASSERT_EQ(seen.size(), 1u);
    // The typed keys show how the path was parsed: t for text, n for a number, a6 for an IPv6
    // address. The final 64 is expected as n:100, which is 0x64, although the answer's text above
    // keeps the digits as written.
    EXPECT_EQ(seen[0].typed, (std::vector<std::string>{"t:red", "t:default", "n:2", "n:1", "a6:2001:db8::", "n:100"}));

    // Number keys: "0x" hexadecimal and plain digits reach the same value.
    seen.clear();
    // Since seen was just cleared, entry 0 belongs to this hexadecimal spelling and entry 1 to the
    // plain one below, and their typed keys must be equal.
    EXPECT_EQ(datalist("vrf/red/default/0x2/0x1/topology/").rc, 0u);
    r = datalist("vrf/red/default/2/1/topology/");
    ASSERT_EQ(r.rc, 0u);
    EXPECT_EQ(r.names, (std::vector<std::string>{"2001:db8::,64=rec-2001:db8::,64", "::,0=rec-::,0"}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].typed, seen[1].typed);
    EXPECT_EQ(seen[1].typed, (std::vector<std::string>{"t:red", "t:default", "n:2", "n:1"}));
}

// The provider serves its path again once platformd is back, whether it
// restarted at once or was away for a while.
TEST_F(OperTest, AProviderServesItsPathAgainAfterPlatformdRestarts)
{
    // The first pass restarts platformd in one step. The second stops it and pumps the loop in
    // between, so the provider runs for a while with no platformd to reach.
    for (bool away : {false, true}) {
        SCOPED_TRACE(away ? "platformd away for a while" : "platformd restarted at once");
        if (away) {
            fx.stop();
            pump->run_until_idle();
        }
        fx.restart();
        // The provider needs its loop to register again, so this comes before the read; a path
        // without a provider gives KESTORE_ERR_NO_PATH, as the last check of this test shows.
        pump->run_until_idle();
        read_result r = get("vrf/red/default/2/1/topology/2001:db8::,64");
        EXPECT_EQ(r.rc, 0u);
        EXPECT_EQ(r.data, "topo_get:red;default;2;1;2001:db8::;64;");
    }
    // An unregistered path is not served again after a restart.
    ASSERT_EQ(kestore_dpx_unregister(provider, reg), 0u);
    // The provider's handle is still bound here and just the registration is gone, so this restart
    // shows that the handle alone does not bring the path back.
    fx.restart();
    pump->run_until_idle();
    EXPECT_EQ(get("vrf/red/default/2/1/topology/2001:db8::,64").rc, KESTORE_ERR_NO_PATH);
}

TEST_F(OperTest, ListsAndDatalistsNameTheNodesTheShowProgramReads)
{
    // The data flag picks datalist or list, and keys holds the typed keys the callback must
    // receive. In the last case 0xe0000000 arrives as the decimal 3758096384.
    struct {
        const char *path;
        bool data;
        const char *callback;
        std::vector<std::string> keys;
    } cases[] = {
        {"table/0", true, "table_datalist", {"n:0"}},
        {"table_events", true, "evt_datalist", {}},
        {"", false, "root_list", {}},
        {"table/0xe0000000/", false, "table_name_list", {"n:3758096384"}},
    };
    for (auto &c : cases) {
        seen.clear();
        read_result r = c.data ? datalist(c.path) : list(c.path);
        EXPECT_EQ(r.rc, 0u) << c.path;
        // Stops the test before seen[0] is used on an empty vector, and proves that one read
        // causes one callback.
        ASSERT_EQ(seen.size(), 1u) << c.path;
        EXPECT_EQ(seen[0].callback, c.callback) << c.path;
        EXPECT_EQ(seen[0].typed, c.keys) << c.path;
    }
    // The store names literal children itself, and answers paths outside
    // the tree without asking the provider.
    seen.clear();
    read_result r = list("vrf/red/default/2/1/");
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.names, std::vector<std::string>{"topology/"});
    // Text that is no address at all matches no node and gives KESTORE_ERR_NO_PATH, whereas a
    // well-formed address of the wrong family gives KESTORE_ERR_BAD_PATH in
    // KeysThatCannotNameAnythingAreInvalid.
    EXPECT_EQ(get("vrf/red/default/2/1/topology/nothere,64").rc, KESTORE_ERR_NO_PATH);
    EXPECT_EQ(get("elsewhere").rc, KESTORE_ERR_NO_PATH);
    // Covers the three reads above together: none of them reached a callback.
    EXPECT_TRUE(seen.empty());
}

TEST_F(OperTest, ADatalistReadInPlaceHandsOutWhatACopiedOneHolds)
{
    read_result copied = datalist("table/0");
    ASSERT_EQ(copied.rc, 0u);
    // Two entries are needed for the early stop below to leave something out.
    ASSERT_EQ(copied.names.size(), 2u);
    // Each entry in order, then only the first when the visitor stops.
    for (int stop_after : {0, 1}) {
        read_result each = read([stop_after](kestore_handle_t *h, read_result &out) {
            struct visit {
                read_result *out;
                int stop_after;
                // A static member can be passed as a plain function pointer, so its state travels
                // in the cookie. It formats entries as collect does, which makes the two results
                // comparable.
                static int one(void *cookie, const char *name, int32_t, const void *data, uint32_t length)
                {
                    auto *v = static_cast<visit *>(cookie);
                    v->out->names.push_back(length != 0 ? std::string(name) + "=" +
                                                              std::string((const char *)data, length)
                                                        : std::string(name));
                    // A nonzero return ends the walk. With stop_after 1 the first entry makes the
                    // size 1, 1 >= 1 holds, and the second is not visited; with 0 the walk runs to
                    // its end.
                    return v->stop_after != 0 && (int)v->out->names.size() >= v->stop_after;
                }
            } v{&out, stop_after};
            uint32_t count = 0;
            ekkono rc = kestore_datalist_each(h, "table/0", "", 0, visit::one, &v, &count);
            // The count is the number of entries in the reply, not of those visited, so it is 2
            // even when the visitor stopped after one.
            EXPECT_EQ(count, 2u);
            return rc;
        });
        EXPECT_EQ(each.rc, 0u);
        std::vector<std::string> want = copied.names;
        if (stop_after != 0)
            want.resize(1);
        EXPECT_EQ(each.names, want) << stop_after;
    }
    // A failed read hands out nothing.
    read_result missing = read([](kestore_handle_t *h, read_result &out) {
        return kestore_datalist_each(
            h, "elsewhere", "", 0,
            [](void *cookie, const char *name, int32_t, const void *, uint32_t) {
                static_cast<read_result *>(cookie)->names.push_back(name);
                return 0;
            },
            &out, nullptr);
    });
    EXPECT_EQ(missing.rc, KESTORE_ERR_NO_PATH);
    EXPECT_TRUE(missing.names.empty());
}

TEST_F(OperTest, FilteredListsAreRefusedAndFindFiltersOnTheProviderSide)
{
    EXPECT_EQ(list("vrf/red/default/2/1/topology/", "2001*").rc, KESTORE_ERR_FILTERED);
    EXPECT_EQ(list("vrf/red/default/2/1/topology/", "", 1).rc, KESTORE_ERR_FILTERED);
    // Both requests reached the provider before being refused, one for its filter and one for its
    // nonzero flags.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].filter, "2001*");

    read_result r = read([](kestore_handle_t *h, read_result &out) {
        kestore_datalist_t *dl = nullptr;
        uint32_t count = 0;
        // The pattern is the last part of the path. Results are named by their whole path below
        // the bound root, unlike a datalist, which gives the bare item name.
        ekkono rc = kestore_find(h, "vrf/red/default/1/1/topology/2001*", &count, &dl, 0);
        return collect(rc, dl, out);
    });
    ASSERT_EQ(r.rc, 0u);
    EXPECT_EQ(r.names, std::vector<std::string>{"vrf/red/default/1/1/topology/2001:db8::,64"});
    r = read([](kestore_handle_t *h, read_result &out) {
        kestore_datalist_t *dl = nullptr;
        uint32_t count = 0;
        // Works as kestore_find does but brings the record along, so collect yields "name=record".
        ekkono rc = kestore_finddata(h, "table/0xe08*", &count, &dl, 0);
        return collect(rc, dl, out);
    });
    ASSERT_EQ(r.rc, 0u);
    EXPECT_EQ(r.names, std::vector<std::string>{"table/0xe0800000=rec-0xe0800000"});
}

TEST_F(OperTest, AReaderBoundHigherUpGetsNamesRelativeToItsOwnRoot)
{
    std::vector<std::string> names;
    ekkono rc = 0;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        kestore_handle_t *h = nullptr;
        // Binds above ROOT, which read cannot do, so this test runs its own thread. The "gl/ipv6/"
        // that ROOT would have covered is now part of the request and must reappear in the result.
        rc = _kestore_bind(&h, "/oper/test", 0);
        kestore_datalist_t *dl = nullptr;
        uint32_t count = 0;
        if (rc == 0)
            rc = kestore_find(h, "gl/ipv6/vrf/red/default/1/1/topology/2001*", &count, &dl, 0);
        const char *name;
        // The kind, data and length outputs may be null when just the names are wanted.
        while (rc == 0 && kestore_datalist_next(dl, &name, nullptr, nullptr, nullptr) == 0 && name != nullptr)
            names.emplace_back(name);
        kestore_datalist_free(dl);
        _kestore_unbind(h);
        done = true;
    });
    pump->run_until([&] { return done.load(); });
    reader.join();
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(names, std::vector<std::string>{"gl/ipv6/vrf/red/default/1/1/topology/2001:db8::,64"});
}

TEST_F(OperTest, AProviderThatDoesNotAnswerOrLeavesGivesTheReaderAnError)
{
    // The loop is not pumped, so the 300 ms limit has to end the read. The bounds below allow 0.25
    // to 2 seconds: not before the limit, and not after some much longer default.
    read_result r = get("table/1", false, 300);
    EXPECT_EQ(r.rc, KESTORE_ERR_TIMEOUT);
    EXPECT_LT(r.seconds, 2.0);
    EXPECT_GE(r.seconds, 0.25);

    // The provider goes away while a read waits for it.
    std::atomic<bool> done{false};
    ekkono rc = 0;
    std::string why;
    std::thread reader([&] {
        ekkono open_rc = 0;
        // Speaks the store protocol directly because the test also checks the error text in the
        // reply, while the kestore read calls used elsewhere here return a code.
        std::shared_ptr<sr_connection> conn = sr_connection::open(SR_SVC_STORE, &open_rc);
        sr_writer bind, read;
        sr_write(bind, sr_store_bind{0, ROOT});
        conn->request(SR_STORE_OP_BIND, bind);
        sr_write(read, sr_store_read_req{KESTORE_OP_GET, "table/1", "", 0, 10000, 0});
        sr_reply reply;
        conn->set_timeout_ms(15000);
        rc = conn->request(SR_STORE_OP_READ, read, &reply);
        // Copied out because the reply is local to this thread.
        why = std::string(reply.error_text());
        done = true;
    });
    // Waits until the store holds the read as pending, with 500 rounds of 5 ms, about 2.5 seconds
    // of sleep at most. Unbinding earlier could remove the provider before the read had been
    // handed to it.
    for (int i = 0; i < 500; i++) {
        if (fx.get([&] { return fx.server().service<store_service>()->oper().pending(); }) == 1)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop is not pumped in this part, so the read stays unanswered until the provider leaves
    // here.
    _kestore_unbind(provider);
    // Keeps TearDown from unbinding the same handle again.
    provider = nullptr;
    reader.join();
    EXPECT_EQ(rc, KESTORE_ERR_PEER_LOST);
    // The provider is named though it is gone.
    std::string name = std::string(sr_process_name()) + "[" + std::to_string(getpid()) + "]";
    EXPECT_NE(why.find(name + " (" + ROOT), std::string::npos) << why;
    EXPECT_NE(why.find("went away before answering"), std::string::npos) << why;
}

// Keys that cannot name anything are refused as invalid before any provider
// is asked: a prefix length beyond its address (the length of an address
// key is decimal, as its provider names the item), or an address of the
// other family than the tree's.
TEST_F(OperTest, KeysThatCannotNameAnythingAreInvalid)
{
    // The limit for an IPv6 length is 128. Decimal 81 is within it and passes, though read as
    // hexadecimal it would be 129; the explicit 0x81 is refused.
    const struct {
        const char *path;
        ekkono rc;
    } cases[] = {
        {"vrf/red/default/2/1/topology/2001:db8::,128", 0},
        {"vrf/red/default/2/1/topology/2001:db8::,81", 0},
        {"vrf/red/default/2/1/topology/2001:db8::,129", KESTORE_ERR_BAD_PATH},
        {"vrf/red/default/2/1/topology/2001:db8::,0x81", KESTORE_ERR_BAD_PATH},
        {"vrf/red/default/2/1/topology/10.0.0.0,8", KESTORE_ERR_BAD_PATH},  // IPv4 in an IPv6 tree
    };
    for (auto &c : cases)
        EXPECT_EQ(get(c.path).rc, c.rc) << c.path;
}

TEST_F(OperTest, RepliesBeyondTheReadersCapAreRefused)
{
    // The two reads differ in nothing but the cap, so the cap alone decides between refusal and
    // success.
    EXPECT_EQ(datalist("table/0", 16).rc, KESTORE_ERR_TOO_LARGE);
    EXPECT_EQ(datalist("table/0", 4096).rc, 0u);
}

TEST_F(OperTest, APathHasOneProvider)
{
    kestore_handle_t *other = nullptr;
    ASSERT_EQ(_kestore_bind(&other, ROOT, 1), 0u);
    // No callback is assigned to this set, so a path it takes over has nothing to answer a get.
    kestore_dpx_fns_t *fns = nullptr;
    kestore_dpx_fns_init(&fns);
    // The refusal goes by the path: a different handle bound to the same root does not get around
    // it.
    EXPECT_EQ(kestore_register_dpx2(other, "", fns, evm, &kestore_test::oper_tree, 0, nullptr), KESTORE_ERR_EXISTS);
    // A provider deeper down takes the paths below its own.
    EXPECT_EQ(kestore_register_dpx2(other, "vrf/", fns, evm, &kestore_test::oper_tree, 0, nullptr), 0u);
    // Below "vrf/" this leaves "table/0", which the first provider answers at its own root. The
    // error therefore shows that the request went to the deeper provider.
    EXPECT_EQ(get("vrf/table/0").rc, KESTORE_ERR_NO_PATH);  // its get is empty
    _kestore_unbind(other);
    EXPECT_EQ(get("table/0").rc, 0u);
}

TEST(KestoreBind, WithoutTheLibraryUnderThePlatformRootBindingFails)
{
    // The pid keeps test processes running at the same time from sharing a directory.
    std::string empty = std::filesystem::temp_directory_path() / ("kestore-root-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    setenv("SR_ROOT", empty.c_str(), 1);
    // Follows setenv so that the bind below resolves its paths from the new root.
    sr_paths_reset();
    kestore_handle_t *h = nullptr;
    EXPECT_EQ(_kestore_bind(&h, ROOT, 0), KESTORE_ERR_NO_LIBRARY);
    // A failed bind leaves the handle null, which is why callers may unbind it without checking,
    // as the next line confirms.
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(_kestore_unbind(nullptr), 0u);
    std::filesystem::remove_all(empty);
}

// An empty run directory means there is no platformd to reach. The code differs from the one for a
// missing library, so a caller can tell the two failures apart.
TEST(KestoreBind, WithoutPlatformdBindingSaysSo)
{
    std::string dir = std::filesystem::temp_directory_path() / ("kestore-run-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("SR_RUNDIR", dir.c_str(), 1);
    sr_paths_reset();
    kestore_handle_t *h = nullptr;
    EXPECT_EQ(_kestore_bind(&h, ROOT, 0), KESTORE_ERR_NO_STORE);
    std::filesystem::remove_all(dir);
}

}  // namespace
