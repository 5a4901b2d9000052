// The store's state file: a snapshot and the journal of the batches
// committed after it, read back as the configuration they make.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kestore_tuple.h"
#include "store/store_state.h"
#include "store/store_table.h"

namespace {

std::string path_of(uint32_t i)
{
    return "/cfg/gl/static/router/ord_v/vrf-blue/address/ipv6/unicast/ord_c/default/route/2001:db8:" +
           std::to_string(i) + "::/64/x,transit/nexthop/Hu0%2F0%2F0%2F" + std::to_string(i % 4) + "/2001:db8::1";
}

std::string tuple_of(uint32_t distance, const std::string &text = {})
{
    kestore::tuple_writer w;
    w.absent();
    w.number(distance);
    if (!text.empty())
        w.text(text);
    return w.take();
}

struct change {
    bool del;
    uint32_t item;
    std::string tuple;
};

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct StateFile : ::testing::Test {
    std::string dir, file;
    store_table table;
    std::map<std::string, std::string> model;
    std::unique_ptr<store_state_file> state;

    void SetUp() override
    {
        char tmpl[] = "/tmp/sr-state-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/config";
        state = std::make_unique<store_state_file>(file);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Commits a batch as the store does: the record of what changes is
    // made before the table takes it.
    // The table takes the batch; the state file keeps it, which must work
    // unless `failed` is given to say how it failed.
    void commit(const std::vector<change> &batch, ekkono *failed = nullptr)
    {
        store_state_batch record;
        record_of(batch, record);
        commit(batch, record, failed);
    }

    // The record of what a batch changes in the table as it stands. It
    // looks back at the path before, so the paths stay.
    std::deque<std::string> record_paths;
    void record_of(const std::vector<change> &batch, store_state_batch &record)
    {
        record.clear();
        for (const change &c : batch) {
            const std::string &path = record_paths.emplace_back(path_of(c.item));
            uint32_t n = table.find(path, store_table::hash(path));
            if (c.del && n == store_table::NONE)
                continue;
            if (c.del)
                record.erase(path, table.tuple(n));
            else
                record.set(path, c.tuple);
        }
    }

    void commit(const std::vector<change> &batch, store_state_batch &record, ekkono *failed = nullptr)
    {
        std::vector<std::string> paths;
        for (const change &c : batch)
            paths.push_back(path_of(c.item));
        for (size_t i = 0; i < batch.size(); i++) {
            const std::string &path = paths[i];
            size_t hash = store_table::hash(path);
            uint32_t n = table.find(path, hash);
            if (batch[i].del) {
                if (n != store_table::NONE)
                    table.erase(n);
                model.erase(path);
            } else {
                if (n != store_table::NONE)
                    table.set(n, batch[i].tuple);
                else
                    table.insert(path, hash, batch[i].tuple);
                model[path] = batch[i].tuple;
            }
        }
        table.compact();
        std::string why;
        ekkono rc = state->commit(table, record, &why);
        if (failed != nullptr)
            *failed = rc;
        else
            ASSERT_EQ(rc, 0u) << why;
    }

    // What a restarted store reads from the file.
    std::map<std::string, std::string> reload(std::string *note = nullptr)
    {
        store_state_file again(file);
        store_table t;
        std::string why;
        EXPECT_EQ(again.load(t, &why, note), 0u) << why;
        std::map<std::string, std::string> out;
        t.for_each([&](std::string_view p, std::string_view v) { out[std::string(p)] = std::string(v); });
        EXPECT_EQ(out.size(), t.size());
        return out;
    }
};

std::vector<change> sets(uint32_t from, uint32_t to, uint32_t distance, const std::string &text = {})
{
    std::vector<change> out;
    for (uint32_t i = from; i < to; i++)
        out.push_back(change{false, i, tuple_of(distance + i, text)});
    return out;
}

// Changes, deletions (of items there and not there) and additions, each
// committed as a journal record, read back as the configuration they made.
TEST_F(StateFile, EveryCommitIsReadBackAfterTheSnapshot)
{
    commit(sets(0, 40, 1));
    size_t snapshot = read_file(file).size();
    EXPECT_EQ(state->journal_bytes(), 0u);  // the first commit writes the file whole
    std::vector<std::vector<change>> batches = {
        sets(10, 20, 5, "a longer text than before"),
        {{true, 3, {}}, {true, 99, {}}, {false, 3, tuple_of(7)}, {true, 4, {}}},
        sets(40, 45, 2),
        {{false, 12, tuple_of(1)}},
    };
    for (auto &b : batches) {
        commit(b);
        EXPECT_EQ(reload(), model);
    }
    EXPECT_GT(state->journal_bytes(), 0u);
    uint64_t journal = state->journal_bytes();
    commit({{true, 99, {}}});  // changes nothing: nothing is appended
    EXPECT_EQ(state->journal_bytes(), journal);
    EXPECT_EQ(read_file(file).size(), snapshot + state->journal_bytes());
}

// Once the journal would hold more than twice the configuration, a commit
// writes a snapshot instead and the journal starts again; what was
// committed stays.
TEST_F(StateFile, AJournalThatOutgrowsTheConfigurationIsFoldedIntoASnapshot)
{
    commit(sets(0, 20, 1));
    bool compacted = false;
    for (uint32_t round = 2; round < 12 && !compacted; round++) {
        commit(sets(0, 20, round * 10));
        compacted = state->journal_bytes() == 0;
        EXPECT_LE(state->journal_bytes(), 2 * store_state_file::snapshot_bytes(table));
    }
    EXPECT_TRUE(compacted);
    EXPECT_EQ(read_file(file).size(), store_state_file::snapshot_bytes(table));
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
    EXPECT_EQ(reload(), model);
    commit({{true, 0, {}}});
    EXPECT_GT(state->journal_bytes(), 0u);
    EXPECT_EQ(reload(), model);

    // Emptied, then filled again: a journal record each time, as far as
    // the journal stays within twice the configuration.
    std::vector<change> all;
    for (uint32_t i = 1; i < 20; i++)
        all.push_back(change{true, i, {}});
    commit(all);
    EXPECT_EQ(state->journal_bytes(), 0u);
    EXPECT_EQ(reload(), model);
    commit(sets(0, 20, 3));
    EXPECT_GT(state->journal_bytes(), 0u);
    EXPECT_EQ(reload(), model);
}

// A snapshot that cannot be written leaves the batch that asked for it out
// of the file. The next commit writes the file whole, even when its own
// record would fit the journal, so that batch is there after a restart.
TEST_F(StateFile, ABatchWhoseSnapshotFailedIsKeptByTheNextCommit)
{
    commit(sets(0, 20, 1));
    std::filesystem::create_directory(file + ".new");  // no snapshot can be made
    ekkono rc = 0;
    for (uint32_t round = 2; round < 12 && rc == 0; round++)
        commit(sets(0, 20, round * 10), &rc);
    ASSERT_NE(rc, 0u);
    std::filesystem::remove(file + ".new");
    commit(sets(20, 400, 1));  // a configuration grown this much takes the old journal
    EXPECT_EQ(reload(), model);
}

// A last record cut short or spoiled is what a crash during its append
// leaves: it is dropped and said, the file is cut back to the record
// before, and the next commit follows on from there.
TEST_F(StateFile, ALastRecordCutShortIsDroppedAndNothingElse)
{
    commit(sets(0, 10, 1));
    size_t snapshot = read_file(file).size();
    commit(sets(0, 5, 20));
    std::map<std::string, std::string> before = model;
    std::string good = read_file(file);
    commit(sets(3, 15, 30));
    std::string whole = read_file(file);
    size_t record = whole.size() - good.size();
    std::string spoiled = whole;
    spoiled[good.size() + record / 2] ^= 0x01;
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"a header cut short", whole.substr(0, good.size() + 10)},
        {"a body cut short", whole.substr(0, whole.size() - 1)},
        {"zeros", good + std::string(record, '\0')},
    };
    for (auto &c : cases) {
        write_file(file, c.bytes);
        std::string note;
        EXPECT_EQ(reload(&note), before) << c.what;
        EXPECT_NE(note.find("the last " + std::to_string(c.bytes.size() - good.size()) + " bytes of " + file +
                            " (journal record 2, a commit cut short) were dropped"),
                  std::string::npos)
            << c.what << ": " << note;
        EXPECT_EQ(read_file(file), good) << c.what;
    }

    // A last record all there that fails its checksum was damaged after it
    // was written, not cut short: it is dropped as well, but the file as it
    // was is kept aside, and the note says so and where.
    write_file(file, spoiled);
    std::string note;
    EXPECT_EQ(reload(&note), before);
    EXPECT_NE(note.find("journal record 2 of " + file + " (the last, a commit) is damaged"), std::string::npos) << note;
    size_t kept = note.find("the file as it was is kept in ");
    ASSERT_NE(kept, std::string::npos) << note;
    EXPECT_EQ(read_file(note.substr(kept + strlen("the file as it was is kept in "))), spoiled);
    EXPECT_EQ(read_file(file), good);

    // A store that loaded it commits on after the last good record.
    write_file(file, whole.substr(0, whole.size() - 1));
    state = std::make_unique<store_state_file>(file);
    table = store_table();
    std::string why;
    ASSERT_EQ(state->load(table, &why), 0u) << why;
    model = before;
    commit(sets(8, 12, 40));
    EXPECT_GT(state->journal_bytes(), good.size() - snapshot);
    EXPECT_EQ(reload(), model);
}

// A batch's record written ahead while the batch is verified: kept once
// the batch is accepted, cut off when it is refused, and taken for an
// append cut short when platformd stops before either.
TEST_F(StateFile, ARecordWrittenAheadCountsOnlyOnceItsBatchIsAccepted)
{
    commit(sets(0, 10, 1));
    commit(sets(0, 5, 20));
    const std::map<std::string, std::string> before = model;
    const std::string good = read_file(file);
    const std::vector<change> batch = sets(3, 15, 30);
    store_state_batch record;
    record_of(batch, record);

    state->write_ahead(table, record);
    std::string note;
    EXPECT_EQ(reload(&note), before) << "stopped before the batch was accepted";
    EXPECT_NE(note.find("a commit cut short"), std::string::npos) << note;
    write_file(file, good + std::string(record.bytes().size(), 'x'));  // as it was before that load cut it

    state->drop_ahead();
    EXPECT_EQ(read_file(file), good) << "refused";
    note.clear();
    EXPECT_EQ(reload(&note), before);
    EXPECT_EQ(note, "");

    state->write_ahead(table, record);
    commit(batch, record);
    EXPECT_EQ(read_file(file).size(), good.size() + record.bytes().size()) << "accepted";
    EXPECT_EQ(reload(), model);

    // Written ahead, then another batch (or none) takes its place.
    store_state_batch other;
    record_of(batch, other);  // the same items again: a record of its own
    state->write_ahead(table, other);
    commit(sets(40, 41, 1));
    EXPECT_EQ(reload(), model);
    state->write_ahead(table, other);
    std::vector<change> nothing = {{true, 99, {}}};
    store_state_batch empty;
    record_of(nothing, empty);
    commit(nothing, empty);
    EXPECT_EQ(reload(), model);
}

// Without a file yet, a batch written ahead has the table before it
// written whole first: refused, that is what the file holds; accepted, the
// batch is appended to it like any other.
TEST_F(StateFile, ABatchWrittenAheadBeforeThereIsAFileIsAppended)
{
    const std::vector<change> batch = sets(0, 12, 1);
    store_state_batch record;
    record_of(batch, record);

    state->write_ahead(table, record);
    std::string note;
    EXPECT_TRUE(reload(&note).empty()) << "stopped before the batch was accepted";
    EXPECT_NE(note.find("a commit cut short"), std::string::npos) << note;

    state->drop_ahead();
    const std::string empty = read_file(file);
    note.clear();
    EXPECT_TRUE(reload(&note).empty()) << "refused";
    EXPECT_EQ(note, "");

    state->write_ahead(table, record);
    commit(batch, record);
    EXPECT_EQ(read_file(file).size(), empty.size() + record.bytes().size()) << "appended";
    EXPECT_EQ(reload(), model);
}

// Damage that an append cut short cannot explain refuses the file whole.
TEST_F(StateFile, DamageBeforeTheLastRecordRefusesTheFile)
{
    commit(sets(0, 10, 1));
    size_t snapshot = read_file(file).size();
    commit(sets(0, 5, 20));
    commit(sets(3, 8, 30));
    std::string bytes = read_file(file);
    bytes[snapshot + 30] ^= 0x01;
    write_file(file, bytes);
    store_state_file again(file);
    store_table t;
    std::string why;
    EXPECT_NE(again.load(t, &why), 0u);
    EXPECT_NE(why.find(file + " is damaged: journal record 1 does not match its checksum"), std::string::npos) << why;
    EXPECT_EQ(t.size(), 0u);
}


// A header whose lengths, added up, pass the top of a 64-bit number: the
// file is far shorter than they say, and is refused as damaged without
// anything being read past its end.
TEST_F(StateFile, AHeaderWhoseLengthsWrapIsRefusedAsDamaged)
{
    commit(sets(0, 3, 1));
    const std::string good = read_file(file);
    auto with = [&](uint32_t count, uint64_t bytes_len) {
        std::string bytes = good;
        memcpy(bytes.data() + 12, &count, 4);
        memcpy(bytes.data() + 16, &bytes_len, 8);
        return bytes;
    };
    const struct {
        uint32_t count;
        uint64_t bytes_len;
    } cases[] = {
        {0, UINT64_MAX - 15},                                        // header + bytes wraps to 16
        {0x10000000u, 0 - (uint64_t)0x10000000u * 24 - 32 + 40},      // header + items + bytes wraps to 40
    };
    for (auto &c : cases) {
        write_file(file, with(c.count, c.bytes_len));
        store_state_file again(file);
        store_table t;
        std::string why;
        EXPECT_NE(again.load(t, &why), 0u);
        EXPECT_NE(why.find(" is damaged: "), std::string::npos) << why;
        EXPECT_EQ(t.size(), 0u);
    }
}

}  // namespace
