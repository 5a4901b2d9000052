// Provider side of the client library without the store: lists and
// datalists, dispatch to a tree's terminals, find and finddata, string keys.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "kestore.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "kestore_test_trees.h"

using kestore_test::oper_tree;
using kestore_test::seen;

namespace {

// Copies the names out, so the result stays valid after the list is freed. The offset is the
// cursor: it starts at 0 and next moves it on until it returns false.
std::vector<std::string> names_of(const kestore::entry_list &l)
{
    std::vector<std::string> out;
    size_t off = 0;
    kestore::entry_list::entry e;
    while (l.next(off, e))
        out.emplace_back(e.name);
    return out;
}

// Builds a datalist, hands its raw bytes to a second one and reads them back there. The record
// lengths 3 and 1 and the uneven name lengths make sure that alignment needs padding between
// entries.
TEST(KestoreProvider, DatalistsKeepNamesKindsAndAlignedRecords)
{
    kestore_dpx_datalist_t *dl = nullptr;
    ASSERT_EQ(kestore_dpx_datalist_create(&dl), 0u);
    const char rec[] = "abc";
    ASSERT_EQ(kestore_dpx_datalist_add(dl, "one", 7, 0, rec, 3), 0u);
    ASSERT_EQ(kestore_dpx_datalist_add(dl, "two-longer-name", 7, 0, rec, 1), 0u);
    ASSERT_EQ(kestore_dpx_datalist_add(dl, "dir/", -3, 0, nullptr, 0), 0u);

    // What travels is the buffer itself; the receiving side checks it.
    kestore_datalist_t reader;
    std::string wire(dl->entries.bytes());
    // adopt takes over the string and checks it against the expected number of entries, so a bad
    // buffer is refused before next walks it.
    ASSERT_TRUE(reader.entries.adopt(std::move(wire), 3));
    const char *name;
    int32_t kind;
    const void *data;
    uint32_t length;
    std::vector<std::string> got;
    // The end of the list is a null name with a return of 0, so both conditions are needed to
    // stop.
    while (kestore_datalist_next(&reader, &name, &kind, &data, &length) == 0 && name != nullptr) {
        got.push_back(std::string(name) + ":" + std::to_string(kind) + ":" + std::to_string(length));
        if (length != 0) {
            EXPECT_EQ((uintptr_t)data % 8, 0u);
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"one:7:3", "two-longer-name:7:1", "dir/:-3:0"}));
    // The reader works on its own copy of the bytes, which is why it can still be used after this.
    kestore_dpx_datalist_free(dl);

    kestore::entry_list bad;
    std::string broken(reader.entries.bytes());
    broken[4] = 100;  // first name length beyond the buffer
    EXPECT_FALSE(bad.adopt(std::string(broken), 3));
    // The bytes are intact here, but they hold three entries and not the two announced.
    EXPECT_FALSE(bad.adopt(std::string(reader.entries.bytes()), 2));
}

// term is an index into the tree's terminals. An index that exists but lacks the callback gives
// NO_PATH; an index out of range or a null request gives NO_REQUEST.
TEST(KestoreProvider, GenericCallbacksReachTheTerminalOfTheRequest)
{
    auto req = std::make_unique<kestore_dpx_req_t>();
    memset(req.get(), 0, sizeof(*req));
    req->tree = &oper_tree;
    req->filter = "";
    req->term = 1;
    kestore_item_t item{};
    ASSERT_EQ(backend_dpx_get_cb(&item, req.get()), 0u);
    EXPECT_EQ(item.kind, KESTORE_KIND_RECORD);
    // The record belongs to the caller once the callback has returned and is released with free().
    free(item.data);
    kestore_dpx_datalist_t *dl = nullptr;
    req->term = 3;  // the table-name node serves only a list
    EXPECT_EQ(backend_dpx_datalist_cb(&dl, req.get()), KESTORE_ERR_NO_PATH);
    req->term = 99;
    EXPECT_EQ(backend_dpx_get_cb(&item, req.get()), KESTORE_ERR_NO_REQUEST);
    EXPECT_EQ(backend_dpx_get_cb(&item, nullptr), KESTORE_ERR_NO_REQUEST);
}

// The last component of the path is the pattern and the rest names the node. The names in the
// result are whole paths, so each can be used as a path again.
TEST(KestoreProvider, FindTakesTheListUnfilteredAndKeepsMatchingNames)
{
    auto req = std::make_unique<kestore_dpx_req_t>();
    memset(req.get(), 0, sizeof(*req));
    kestore_dpx_list_create(&req->list);
    req->path = "vrf/red/default/1/1/topology/2001*";
    ASSERT_EQ(dpx_common_find(&oper_tree, req.get()), 0u);
    EXPECT_EQ(names_of(req->list->entries), (std::vector<std::string>{"vrf/red/default/1/1/topology/2001:db8::,64"}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().callback, "topo_list");
    // The callback was not told of the pattern: it lists everything, and "2001*" is applied to its
    // names afterwards.
    EXPECT_EQ(seen.back().filter, "");
    kestore_dpx_list_free(req->list);

    // finddata with no filter; the root's literal children when a node
    // has no list of its own.
    kestore_dpx_datalist_create(&req->datalist);
    req->path = "table_events/";
    ASSERT_EQ(dpx_common_finddata(&oper_tree, req.get()), 0u);
    EXPECT_EQ(names_of(req->datalist->entries), (std::vector<std::string>{"table_events/0xe0000000"}));
    kestore_dpx_datalist_free(req->datalist);

    kestore_dpx_list_create(&req->list);
    req->path = "vrf/red/default/1/1/t*";
    ASSERT_EQ(dpx_common_find(&oper_tree, req.get()), 0u);
    EXPECT_EQ(names_of(req->list->entries), (std::vector<std::string>{"vrf/red/default/1/1/topology/"}));
    kestore_dpx_list_free(req->list);

    // With no list to fill, the unknown path has to be refused before a name is added.
    req->list = nullptr;
    req->path = "nosuch/x";
    EXPECT_EQ(dpx_common_find(&oper_tree, req.get()), KESTORE_ERR_NO_PATH);
}

// The encoded text is one component although the key holds a slash. Unescaped, "2001:db8::/64"
// would split in two and the length would land in the next key.
TEST(KestoreProvider, EncodedKeysComeBackDecoded)
{
    char *encoded = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kestore_string_encode("2001:db8::/64", &encoded, &length), 0u);
    EXPECT_STREQ(encoded, "2001:db8::%2F64");
    // The length leaves out the terminator: 13 characters become 15, as the slash grows to "%2F".
    EXPECT_EQ(length, strlen(encoded));
    auto values = std::make_unique<kestore_path_t>();
    kestore::path_values_init(*values);
    kestore::walk_end end;
    ASSERT_EQ(kestore::tree_walk(oper_tree, std::string("vrf/") + encoded + "/", kestore::number_base::hex, *values, end),
              0u);
    EXPECT_STREQ(values->value[2].text, "2001:db8::/64");
    free(encoded);
    EXPECT_EQ(kestore_string_encode(nullptr, &encoded, &length), KESTORE_ERR_NO_REQUEST);
}

}  // namespace
