// Every record of the build travels through the store: this process serves
// each one, filled from its seed, as a provider of platformd (in a thread);
// another process reads them back and compares them field by field
// (record_reader), and platformctl prints them decoded by the descriptors
// it finds for them, as the record library prints the records served. The
// descriptors a reader makes from a descriptor library alone are checked
// against the compiled ones first.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestore.h"
#include "loop_pump.h"
#include "platformd_fixture.h"
#include "record_store_cases.h"

// Encodes a set of filled records into g_served and offers those bytes to other processes through
// two provider callbacks, record_get for one item and record_datalist for the whole list. The
// fixture's SetUp builds g_served and registers the callbacks on an event manager; run() then
// spawns a program and keeps that event loop turning until the program exits, and the tests judge
// its status and output. Both callbacks read g_served when a request comes in, so a test may
// replace its contents after registration. The first test needs no store and works on descriptors
// alone.
extern char **environ;

namespace {

const char *ROOT = "/oper/records/gl/test/";

// name -> encoded record, in serving order.
std::vector<std::pair<std::string, std::vector<uint8_t>>> g_served;

ekkono record_get(kestore_item_t *item, kestore_dpx_req_t *request)
{
    const char *name = request->keys.value[2].text;
    // A null name matches nothing and ends as a missing key. The null test has to come first,
    // because comparing a std::string with a null char pointer is undefined.
    for (auto &[served, bytes] : g_served)
        if (name != nullptr && served == name) {
            item->kind = KESTORE_KIND_RECORD;
            // The item gets its own heap copy, so g_served stays whole for later requests.
            item->data = malloc(bytes.size());
            memcpy(item->data, bytes.data(), bytes.size());
            item->length = uint32_t(bytes.size());
            return 0;
        }
    return KESTORE_ERR_NOENT_KEY;
}

ekkono record_datalist(kestore_dpx_datalist_t **datalist, kestore_dpx_req_t *)
{
    ekkono rc = kestore_dpx_datalist_create(datalist);
    // After a failed add the loop runs on without adding, and that first error is returned. Items
    // go out in g_served order, the order in which the listing test builds its expected text.
    for (auto &[name, bytes] : g_served)
        if (rc == 0)
            rc = kestore_dpx_datalist_add(*datalist, name.c_str(), KESTORE_KIND_RECORD, 0, bytes.data(),
                                          uint32_t(bytes.size()));
    return rc;
}

// (root) / rec / {name}
const zorb_parse_node_td record_nodes[] = {
    {nullptr, 0, ZORB_KIND_ROOT, 1, -1, -1, 0, ZORB_FLAG_CHILDREN},
    {"rec", 0, ZORB_KIND_LITERAL, 2, -1, -1, 0, ZORB_FLAG_CHILDREN},
    {nullptr, 0, ZORB_KIND_STRING, -1, -1, 0, 0, ZORB_FLAG_LEAF},
};
const zorb_term_td record_terms[] = {
    {.kind = KESTORE_KIND_RECORD, .get = record_get, .datalist = record_datalist},
};
const zorb_data_td record_tree = {record_nodes, record_terms, 1};

struct run_result {
    // Stays -1 unless the program was spawned and exited by itself within the time limit, so a
    // check for 0 also catches a failed spawn, a timeout and death by a signal.
    int status = -1;
    std::string out;
};

std::string slurp(const std::string &path)
{
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string print(const void *record, const bag_descriptor_td *descriptor, const char *indent)
{
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    bag_print(out, record, descriptor);
    // Closing the stream settles text and len, so they are read only after this; the buffer is
    // then the caller's to free.
    fclose(out);
    std::istringstream lines(std::string(text, len));
    free(text);
    std::string s, line;
    // Each line gets the indent in front and a newline behind, even a last line that had no
    // newline.
    while (std::getline(lines, line))
        s += indent + line + "\n";
    return s;
}

// A descriptor made from the library's exports knows the record by the same
// id and takes what the compiled descriptor encodes, byte for byte.
TEST(LibraryDescriptors, MadeFromTheLibraryTheyReadWhatTheProgramsWrite)
{
    // Declared before the records filled from it, so that it is destroyed after them.
    bag_model::arena arena;
    std::vector<record_store::filled> records = record_store::fill_all(arena);
    size_t matched = 0;
    for (const record_store::filled &f : records) {
        const bag_descriptor_td *compiled = f.c->descriptor;
        SCOPED_TRACE(compiled->name);
        const bag_descriptor_td *const *made = nullptr;
        uint32_t count = 0;
        ASSERT_EQ(bag_library_descriptors(compiled->library, &made, &count), 0u);
        const bag_descriptor_td *d = nullptr;
        for (uint32_t i = 0; i < count; i++)
            if (strcmp(made[i]->name, compiled->name) == 0)
                d = made[i];
        ASSERT_NE(d, nullptr);
        matched++;
        EXPECT_EQ(bag_record_id(d), bag_record_id(compiled));
        EXPECT_NE(bag_record_id(d), 0u);
        EXPECT_STREQ(d->compact_schema, compiled->compact_schema);
        EXPECT_EQ(d->major_version, compiled->major_version);
        EXPECT_EQ(d->minor_version, compiled->minor_version);

        uint8_t *data = nullptr;
        uint32_t length = 0;
        // The round trip is encode with the compiled descriptor, decode with the made one, then
        // encode again with the made one. A field the made descriptor misread or dropped would
        // show as a difference in bytes.
        ASSERT_EQ(bag_encode(&data, &length, f.record.get(), compiled), 0u);
        uint32_t id = 0;
        EXPECT_EQ(bag_encoded_record_id(data, length, &id), 0u);
        EXPECT_EQ(id, bag_record_id(compiled));
        // The size comes from the made descriptor's own layout, since that is the one that fills
        // the memory. The unique_ptr frees this outer block only.
        std::unique_ptr<void, decltype(&free)> decoded(calloc(1, d->layout[0].size), &free);
        ASSERT_EQ(bag_decode(data, length, decoded.get(), d), 0u);
        uint8_t *again = nullptr;
        uint32_t again_length = 0;
        ASSERT_EQ(bag_encode(&again, &again_length, decoded.get(), d), 0u);
        EXPECT_EQ(std::vector<uint8_t>(again, again + again_length), std::vector<uint8_t>(data, data + length));
        // Releases what the decoded record points to, which has to happen while the outer block
        // still exists.
        bag_free_indirections(decoded.get(), d);
        free(again);
        free(data);
    }
    EXPECT_EQ(matched, records.size()) << "the event-history records included";

    const bag_descriptor_td *const *made = nullptr;
    // Starts at a value other than 0 so that the check below proves the failing call reset it.
    uint32_t count = 7;
    EXPECT_EQ(bag_library_descriptors("../libsrbags6.dll", &made, &count), BAG_ERR_BAD_NAME);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bag_library_descriptors("libnothere.dll", &made, &count), BAG_ERR_NO_LIBRARY);
    uint32_t id = 0;
    // An encoded record opens with a format byte and a four-byte id, so three bytes are too few to
    // hold an id. The five bytes below are long enough, but open with 2 instead of 1.
    const uint8_t short_data[] = {1, 2, 3};
    const uint8_t other_format[] = {2, 1, 2, 3, 4};
    EXPECT_EQ(bag_encoded_record_id(short_data, sizeof(short_data), &id), BAG_ERR_TRUNCATED);
    EXPECT_EQ(bag_encoded_record_id(other_format, sizeof(other_format), &id), BAG_ERR_MALFORMED);
}

struct RecordStoreTest : ::testing::Test {
    sr_platformd_fixture fx;
    event_manager_t *evm = nullptr;
    std::unique_ptr<sr_loop_pump> pump;
    kestore_handle_t *provider = nullptr;
    bag_model::arena arena;
    std::vector<record_store::filled> records;

    void SetUp() override
    {
        records = record_store::fill_all(arena);
        // g_served is global and outlives the fixture, so what an earlier test left in it must go
        // first.
        g_served.clear();
        for (const record_store::filled &f : records) {
            uint8_t *data = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(bag_encode(&data, &length, f.record.get(), f.c->descriptor), 0u) << f.c->descriptor->name;
            g_served.emplace_back(f.c->descriptor->name, std::vector<uint8_t>(data, data + length));
            free(data);
        }
        evm = event_create_manager(0, 0, 8);
        pump = std::make_unique<sr_loop_pump>(evm);
        ASSERT_EQ(_kestore_bind(&provider, ROOT, KESTORE_BIND_PROVIDER), 0u);
        kestore_dpx_fns_t *fns = nullptr;
        ASSERT_EQ(kestore_dpx_fns_init(&fns), 0u);
        // The generic backend callbacks receive the requests; record_tree, passed at registration,
        // leads them to record_get and record_datalist.
        fns->get = backend_dpx_get_cb;
        fns->datalist = backend_dpx_datalist_cb;
        kestore_dpx_reg_t *reg = nullptr;
        ASSERT_EQ(kestore_register_dpx2(provider, "", fns, evm, &record_tree, 0, &reg), 0u);
    }
    void TearDown() override
    {
        // The registration was made on evm, so the provider is unbound while evm still exists.
        _kestore_unbind(provider);
        event_destroy_manager(evm);
    }

    // Runs a program while serving, until it exits (at most 60 s).
    run_result run(const std::vector<std::string> &argv)
    {
        std::string out = fx.rundir() + "/program.out";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Only standard output goes to the file. O_TRUNC matters because one test calls run()
        // several times and each result must hold the last program's output alone.
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        // posix_spawn needs the argument array to end with a null pointer. The other entries point
        // into argv's strings, which outlive the call.
        args.push_back(nullptr);
        pid_t pid = -1;
        int spawned = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        run_result r;
        if (spawned != 0)
            return r;
        int status = 0;
        // Polls with WNOHANG from inside the pump: a blocking waitpid would stop the loop that
        // serves the requests the child is waiting on.
        bool exited = pump->run_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60000);
        if (!exited) {
            kill(pid, SIGKILL);
            // After the kill a blocking wait is fine, as it only reaps the child.
            waitpid(pid, &status, 0);
        }
        r.status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        return r;
    }

    // SR_BIN must be set in the environment, since a std::string cannot be built from a null
    // pointer.
    std::string platformctl() const { return std::string(getenv("SR_BIN")) + "/platformctl"; }
};

TEST_F(RecordStoreTest, EveryRecordReadBackInAnotherProcessComparesEqual)
{
    run_result r = run({SR_RECORD_READER, ROOT});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// platformctl knows none of these records by its own structures: it finds
// each one's descriptor by the id the encoded record carries.
TEST_F(RecordStoreTest, PlatformctlPrintsEveryRecordDecoded)
{
    std::string expected;
    for (const record_store::filled &f : records) {
        std::string name = f.c->descriptor->name;
        size_t size = 0;
        for (auto &[served, bytes] : g_served)
            if (served == name)
                size = bytes.size();
        expected += name + " kind 7 size " + std::to_string(size) + "\n";
        expected += print(f.record.get(), f.c->descriptor, "  ");
    }
    run_result r = run({platformctl(), "oper", std::string(ROOT) + "rec/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);

    // One item, and the raw form that leaves records undecoded.
    const record_store::filled &first = records.front();
    std::string path = std::string(ROOT) + "rec/" + first.c->descriptor->name;
    // A single item is headed by its full path, whereas the listing above heads each one with its
    // bare name.
    std::string head = path + " kind 7 size " + std::to_string(g_served.front().second.size()) + "\n";
    r = run({platformctl(), "oper", path});
    EXPECT_EQ(r.out, head + print(first.record.get(), first.c->descriptor, "  "));
    r = run({platformctl(), "oper", path, "get", "raw"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, head);
}

// Data no descriptor describes is shown as such, not guessed at.
TEST_F(RecordStoreTest, PlatformctlNamesRecordsItCannotDescribe)
{
    // The first entry is the format byte 1 followed by ef be ad de, which read as a little-endian
    // id gives 0xdeadbeef. The second ends before its id is complete.
    g_served = {{"odd", {1, 0xef, 0xbe, 0xad, 0xde}}, {"short", {1, 2}}};
    run_result r = run({platformctl(), "oper", std::string(ROOT) + "rec/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("odd kind 7 size 5\n  (record 0xdeadbeef: no descriptor describes it)\n"), std::string::npos)
        << r.out;
    // The reason printed after the colon is left out of the comparison.
    EXPECT_NE(r.out.find("short kind 7 size 2\n  (not an encoded record: "), std::string::npos) << r.out;
}

}  // namespace
