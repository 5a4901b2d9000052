// The store's table of the running configuration, against a plain map:
// many items added, changed to shorter and longer values, erased and added
// again, so that the index grows and the table compacts (or gives its room
// back) on the way.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "store/store_table.h"

namespace {

std::string path_of(uint32_t i)
{
    return "/cfg/gl/static/router/ord_d/default/route/2001:db8:" + std::to_string(i) + "::/64";
}

uint32_t find(const store_table &t, const std::string &path)
{
    return t.find(path, store_table::hash(path));
}

void expect_same(const store_table &t, const std::map<std::string, std::string> &model, const char *when)
{
    ASSERT_EQ(t.size(), model.size()) << when;
    for (auto &[path, tuple] : model) {
        uint32_t n = find(t, path);
        ASSERT_NE(n, store_table::NONE) << when << ": " << path;
        EXPECT_EQ(t.path(n), path) << when;
        EXPECT_EQ(t.tuple(n), tuple) << when << ": " << path;
    }
    std::map<std::string, std::string> listed;
    t.for_each([&](std::string_view path, std::string_view tuple) {
        EXPECT_TRUE(listed.emplace(std::string(path), std::string(tuple)).second) << when << ": " << path;
    });
    EXPECT_EQ(listed, model) << when;
}

TEST(StoreTable, HoldsWhatAMapWouldThroughGrowthChangesAndCompaction)
{
    store_table t;
    std::map<std::string, std::string> model;
    // An empty table takes a batch's buffer: paths each followed by a
    // tuple, with bytes between them that no entry takes.
    std::string batch_bytes = "junk";
    std::vector<std::pair<size_t, std::pair<std::string, std::string>>> laid;
    for (uint32_t i = 0; i < 500; i++) {
        laid.push_back({batch_bytes.size(), {path_of(i), std::string(i % 7, 'x')}});
        batch_bytes += path_of(i) + std::string(i % 7, 'x') + (i % 3 == 0 ? "gap" : "");
    }
    std::string handed_back = "anything";
    ASSERT_TRUE(t.adopt(batch_bytes));
    for (auto &[at, item] : laid) {
        t.insert_at(at, (uint32_t)item.first.size(), (uint32_t)item.second.size(), store_table::hash(item.first));
        model[item.first] = item.second;
    }
    expect_same(t, model, "adopted");
    EXPECT_TRUE(batch_bytes.empty()) << "the table's own store comes back empty";
    EXPECT_FALSE(t.adopt(handed_back)) << "only an empty table adopts";
    EXPECT_EQ(handed_back, "anything");
    std::mt19937 rng(7);
    const uint32_t SPACE = 3000;
    for (int round = 0; round < 6; round++) {
        // A batch: every change goes through the entry found before it, as a commit's do.
        std::vector<std::pair<uint32_t, std::string>> batch;
        for (int k = 0; k < 2000; k++) {
            uint32_t i = rng() % SPACE;
            bool dup = false;
            for (auto &b : batch)
                dup = dup || b.first == i;
            if (!dup)
                batch.emplace_back(i, std::string(rng() % 40, (char)('a' + rng() % 26)));
        }
        std::vector<uint32_t> found;
        for (auto &[i, tuple] : batch)
            found.push_back(find(t, path_of(i)));
        for (size_t k = 0; k < batch.size(); k++) {
            std::string path = path_of(batch[k].first);
            const std::string &tuple = batch[k].second;
            // Every third batch erases most of what it names.
            bool erase = round % 3 == 2 ? batch[k].first % 10 != 0 : (batch[k].first + round) % 4 == 0;
            if (found[k] == store_table::NONE && !erase) {
                t.insert(path, store_table::hash(path), tuple);
                model[path] = tuple;
            } else if (found[k] != store_table::NONE && erase) {
                t.erase(found[k]);
                model.erase(path);
            } else if (found[k] != store_table::NONE) {
                t.set(found[k], tuple);
                model[path] = tuple;
            }
        }
        expect_same(t, model, "before compacting");
        if (round == 4)
            t.release_room();
        else
            t.compact();
        expect_same(t, model, "after compacting");
        EXPECT_EQ(find(t, path_of(SPACE + 1)), store_table::NONE);
    }
    // Emptied whole, then filled again.
    std::vector<uint32_t> all;
    for (auto &[path, tuple] : model)
        all.push_back(find(t, path));
    for (uint32_t n : all)
        t.erase(n);
    model.clear();
    t.compact();
    expect_same(t, model, "emptied");
    t.release_room();
    expect_same(t, model, "emptied, its room given back");
    t.reserve(10, 1000);
    for (uint32_t i = 0; i < 10; i++) {
        t.insert(path_of(i), store_table::hash(path_of(i)), "v");
        model[path_of(i)] = "v";
    }
    expect_same(t, model, "filled again");
}

// A small batch after a big one, and after the table gave its room back
// while idle, adds to the byte store in place: the whole configuration is
// not copied for it.
TEST(StoreTable, ASmallBatchAfterABigOneAddsInPlace)
{
    store_table t;
    const uint32_t BIG = 20000;
    t.reserve(BIG, BIG * 80);
    for (uint32_t i = 0; i < BIG; i++)
        t.insert(path_of(i), store_table::hash(path_of(i)), "value");
    for (bool given_back : {false, true}) {
        if (given_back)
            t.release_room();
        for (uint32_t i = 0; i < 3; i++) {
            const char *before = t.byte_store().data();
            uint32_t n = BIG + (given_back ? 10 : 0) + i;
            t.reserve(1, path_of(n).size() + 5);
            t.insert(path_of(n), store_table::hash(path_of(n)), "value");
            EXPECT_EQ(t.byte_store().data(), before) << (given_back ? "after release_room, " : "") << "item " << i;
        }
    }
    EXPECT_EQ(t.size(), BIG + 6u);
}

}  // namespace
