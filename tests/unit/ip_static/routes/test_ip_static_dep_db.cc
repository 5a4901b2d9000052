// The named record that paths depend on: its tree of names, its path
// references and count, its walk over the dependent paths and its
// operational-data answers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ip_static_dep_db.h"
#include "kestore_list.h"

namespace {

struct fake_path {
    int id;
};

struct record : ip_static_dep_record<fake_path> {
    uint32_t extra = 0;  // what one of the three adds
};

using db_td = ip_static_dep_db<record, fake_path>;

std::vector<std::string> names(const db_td &db)
{
    std::vector<std::string> out;
    for (record *r = db.first(); r != nullptr; r = db.next(r))
        out.emplace_back(r->name);
    return out;
}

TEST(DepDbTest, NamesAreCutTo32AndKeptInOrder)
{
    db_td db;
    bool made = false;
    record *b = db.create("blue", &made);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(made);
    EXPECT_EQ(b->state, IP_STATIC_DEP_STATE_UNKNOWN);
    EXPECT_EQ(b->ref_count, 0u);
    EXPECT_EQ(b->flags, 0u);
    EXPECT_EQ(b->last_time, 0u);
    EXPECT_EQ(db.create("blue", &made), b);
    EXPECT_FALSE(made);

    // Two names that agree in their first 32 characters share a record.
    std::string long_a(32, 'x');
    record *a = db.create((long_a + "-one").c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->name), long_a);
    EXPECT_EQ(db.lookup((long_a + "-two").c_str()), a);
    db.create("amber");

    EXPECT_EQ(names(db), (std::vector<std::string>{"amber", "blue", long_a}));
    EXPECT_EQ(db.lookup("green"), nullptr);
}

TEST(DepDbTest, TheLastPathFreesTheRecordAndTellsItsOwnerFirst)
{
    db_td db;
    fake_path p1{1}, p2{2};
    record *r = db.create("track1");
    ASSERT_TRUE(db.path_add(r, &p1));
    ASSERT_TRUE(db.path_add(r, &p2));
    EXPECT_FALSE(db.path_add(r, &p2));  // a path is referenced once
    EXPECT_EQ(r->ref_count, 2u);

    std::vector<std::string> told;
    auto last = [&](record *rec) { told.emplace_back(rec->name); };
    bool freed = true;
    EXPECT_TRUE(db.path_delete(r, &p1, last, &freed));
    EXPECT_FALSE(freed);
    EXPECT_EQ(r->ref_count, 1u);

    // A reference that is missing still counts down, so the record goes.
    fake_path stranger{3};
    EXPECT_FALSE(db.path_delete(r, &stranger, last, &freed));
    EXPECT_TRUE(freed);
    EXPECT_EQ(told, (std::vector<std::string>{"track1"}));
    EXPECT_EQ(db.size(), 0u);
    EXPECT_EQ(db.lookup("track1"), nullptr);
}

TEST(DepDbTest, EraseFreesOnlyTheRecordItWasGiven)
{
    db_td db;
    record *r = db.create("obj");
    record impostor;
    strcpy(impostor.name, "obj");
    EXPECT_FALSE(db.erase(&impostor));
    EXPECT_EQ(db.lookup("obj"), r);
    EXPECT_TRUE(db.erase(r));
    EXPECT_EQ(db.size(), 0u);
}

TEST(DepDbTest, WalkStopsAtTheFirstFailureAndSurvivesAFreedRecord)
{
    db_td db;
    for (const char *n : {"a", "b", "c", "d"})
        db.create(n);
    std::vector<std::string> seen;
    int rc = db.walk([&](record *r) {
        seen.emplace_back(r->name);
        if (strcmp(r->name, "b") == 0)
            db.erase(r);  // a callback may free its record
        return seen.back() == "c" ? 7 : 0;
    });
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(names(db), (std::vector<std::string>{"a", "c", "d"}));
}

// The dependent-path walk: every path in path order, failures reported and
// passed over, and the last-withdrawal flag exactly around the last path.
TEST(DepDbTest, PathsWalkInstallsOrWithdrawsEveryPath)
{
    db_td db;
    fake_path paths[3] = {{0}, {1}, {2}};
    record *r = db.create("obj");
    for (fake_path &p : paths)
        db.path_add(r, &p);

    std::vector<int> installed, failed;
    auto no_withdraw = [](fake_path *) -> int64_t { return 0; };
    auto fail = [&](fake_path *p, int64_t) { failed.push_back(p->id); };
    int64_t rc = db.paths_walk(
        r, ip_static_dep_walk::INSTALL,
        [&](fake_path *p) -> int64_t {
            installed.push_back(p->id);
            return p->id == 1 ? 5 : 0;
        },
        no_withdraw, [](fake_path *) { return false; }, fail);
    EXPECT_EQ(rc, 5);
    EXPECT_EQ(installed.size(), 3u);
    EXPECT_EQ(failed, (std::vector<int>{1}));
    EXPECT_EQ(r->flags, 0u);

    // In path order (by identity): the array's order.
    EXPECT_EQ(installed, (std::vector<int>{0, 1, 2}));

    std::vector<std::pair<int, bool>> withdrawn;
    failed.clear();
    rc = db.paths_walk(
        r, ip_static_dep_walk::WITHDRAW, [](fake_path *) -> int64_t { return 0; },
        [&](fake_path *p) -> int64_t {
            withdrawn.emplace_back(p->id, r->test_flag(IP_STATIC_DEP_LAST_WITHDRAW));
            return 0;
        },
        [](fake_path *p) { return p->id != 1; }, fail);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(failed.empty());
    // The flag stands exactly around the withdrawals the caller calls last
    // of their route, wherever they fall in the walk.
    EXPECT_EQ(withdrawn, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {2, true}}));
    EXPECT_FALSE(r->test_flag(IP_STATIC_DEP_LAST_WITHDRAW));
}

TEST(DepDbTest, FlagsAndResolution)
{
    record r;
    r.set_flag(IP_STATIC_DEP_REGISTERED | IP_STATIC_DEP_STALE);
    r.reset_flag(IP_STATIC_DEP_STALE);
    EXPECT_TRUE(r.test_flag(IP_STATIC_DEP_REGISTERED));
    EXPECT_FALSE(r.test_flag(IP_STATIC_DEP_STALE | IP_STATIC_DEP_LAST_WITHDRAW));
    for (uint32_t state : {0u, 2u, 3u}) {
        r.state = state;
        EXPECT_FALSE(r.resolved()) << state;
    }
    r.state = IP_STATIC_DEP_STATE_UP;
    EXPECT_TRUE(r.resolved());
}

ekkono encode_extra(const record *r, uint8_t **data, uint32_t *length)
{
    if (r->extra == 99)
        return 0x1234;
    *data = static_cast<uint8_t *>(malloc(sizeof r->extra));
    memcpy(*data, &r->extra, sizeof r->extra);
    *length = sizeof r->extra;
    return 0;
}

TEST(DepDbTest, OperationalDataNamesAndEncodesEveryRecord)
{
    db_td db;
    db.create("two")->extra = 2;
    db.create("one")->extra = 1;

    kestore_item_t item{};
    EXPECT_EQ(db.dpx_get("three", &item, encode_extra, 0x77), 0x77u);
    EXPECT_EQ(item.data, nullptr);
    ASSERT_EQ(db.dpx_get("two", &item, encode_extra, 0x77), 0u);
    EXPECT_EQ(item.kind, KESTORE_KIND_RECORD);
    EXPECT_EQ(*static_cast<uint32_t *>(item.data), 2u);
    free(item.data);

    kestore_dpx_list_t *l = nullptr;
    ASSERT_EQ(db.dpx_list(&l, KESTORE_KIND_ITEM), 0u);
    std::vector<std::string> listed;
    size_t offset = 0;
    kestore::entry_list::entry e;
    while (l->entries.next(offset, e)) {
        listed.emplace_back(e.name);
        EXPECT_EQ(e.kind, KESTORE_KIND_ITEM);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"one", "two"}));
    kestore_dpx_list_free(l);

    kestore_dpx_datalist_t *d = nullptr;
    ASSERT_EQ(db.dpx_datalist(&d, encode_extra), 0u);
    std::vector<uint32_t> values;
    offset = 0;
    while (d->entries.next(offset, e)) {
        uint32_t v;
        ASSERT_EQ(e.length, sizeof v);
        memcpy(&v, e.data, sizeof v);
        values.push_back(v);
    }
    EXPECT_EQ(values, (std::vector<uint32_t>{1, 2}));
    kestore_dpx_datalist_free(d);

    // A record that cannot be encoded fails the whole datalist.
    db.create("zz")->extra = 99;
    d = nullptr;
    EXPECT_EQ(db.dpx_datalist(&d, encode_extra), 0x1234u);
    EXPECT_EQ(d, nullptr);
}

}  // namespace
