// Small parse trees shaped like the route process's. See kestore_test_trees.h.
#include "kestore_test_trees.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <string.h>

namespace kestore_test {

// Every callback below appends here before it decides on its result, so refused and failed
// requests are recorded as well. Nothing in the trees empties it; a test that wants a fresh record
// clears it itself. on_seen, when set, is called right after each append with the stored entry.
std::vector<seen_request> seen;
void (*on_seen)(const seen_request &) = nullptr;

// Bit i of the absent mask belongs to value i, counted from the start of the path and not from the
// first key returned. With count 5 and absent 0x8 the result is the text of 2, "-", and the text
// of 4. A path of two values or fewer gives an empty vector.
std::vector<std::string> key_texts(const kestore_path_t &path)
{
    std::vector<std::string> out;
    for (uint32_t i = 2; i < path.count; i++)
        out.push_back((path.absent & (1u << i)) ? "-" : path.value[i].text);
    return out;
}

// Same range and absent rule as key_texts, with a prefix showing how the key was parsed: a number
// 2 gives "n:2", an IPv4 address "a4:", any other address "a6:", the rest "t:". The absent bit is
// tested first, so the value of an absent key is not used.
std::vector<std::string> key_values(const kestore_path_t &path)
{
    std::vector<std::string> out;
    for (uint32_t i = 2; i < path.count; i++) {
        const kestore_value_t &v = path.value[i];
        if (path.absent & (1u << i))
            out.push_back("-");
        else if (v.type == KESTORE_VALUE_NUMBER)
            out.push_back("n:" + std::to_string(v.number));
        else if (v.type == KESTORE_VALUE_ADDRESS)
            out.push_back(std::string(v.family == AF_INET ? "a4:" : "a6:") + v.text);
        else
            out.push_back(std::string("t:") + v.text);
    }
    return out;
}

namespace {

// The initialiser follows the member order of seen_request. Absent stays 0 and the value empty,
// which is how a printer tells operational requests from configuration ones. A null filter is
// stored as an empty string.
void record(const char *name, kestore_dpx_req_t *req)
{
    seen.push_back({name, key_texts(req->keys), req->filter ? req->filter : "", req->flags, 0, {}, key_values(req->keys)});
    if (on_seen != nullptr)
        on_seen(seen.back());
}

// A null filter and an empty one both count as no filter. Any non-zero flag is refused too, with
// the same error.
ekkono refuse_filtered(kestore_dpx_req_t *req)
{
    return (req->filter != nullptr && req->filter[0] != '\0') || req->flags != 0 ? KESTORE_ERR_FILTERED : 0;
}

// Answers with the callback's name and the keys it saw, so a client can check the routing from the
// reply alone: keys "a" and absent give "topo_get:a;-;". The keys are taken from the entry record
// has just appended, so record must run first. Filter and flags are recorded but not refused here.
ekkono record_get(const char *name, kestore_item_t *item, kestore_dpx_req_t *req)
{
    record(name, req);
    std::string body = std::string(name) + ":";
    for (const std::string &k : seen.back().keys)
        body += k + ";";
    item->kind = KESTORE_KIND_RECORD;
    // The item outlives body, so it gets its own heap copy. The length excludes any terminator,
    // and none is written.
    item->data = malloc(body.size());
    memcpy(item->data, body.data(), body.size());
    item->length = (uint32_t)body.size();
    return 0;
}

// Records first and refuses second, so a filtered request shows up in seen even though it fails.
// The list is created only once the request is accepted; on refusal *list is left untouched.
ekkono record_list(const char *name, kestore_dpx_list_t **list, kestore_dpx_req_t *req, std::vector<std::string> names)
{
    record(name, req);
    if (ekkono rc = refuse_filtered(req))
        return rc;
    kestore_dpx_list_create(list);
    for (const std::string &n : names)
        kestore_dpx_list_add(*list, n.c_str(), KESTORE_KIND_ITEM, 0);
    return 0;
}

// Like record_list, but each name carries data made from it: "0xe0000000" comes with the 14 bytes
// "rec-0xe0000000", no terminator counted.
ekkono record_datalist(const char *name, kestore_dpx_datalist_t **dl, kestore_dpx_req_t *req,
                       std::vector<std::string> names)
{
    record(name, req);
    if (ekkono rc = refuse_filtered(req))
        return rc;
    kestore_dpx_datalist_create(dl);
    for (const std::string &n : names) {
        std::string rec = "rec-" + n;
        kestore_dpx_datalist_add(*dl, n.c_str(), KESTORE_KIND_RECORD, 0, rec.data(), (uint32_t)rec.size());
    }
    return 0;
}

// The trailing slash marks names that have further levels below them.
ekkono root_list(kestore_dpx_list_t **l, kestore_dpx_req_t *r)
{
    return record_list("root_list", l, r, {"vrf/", "table/"});
}
ekkono topo_get(kestore_item_t *i, kestore_dpx_req_t *r)
{
    return record_get("topo_get", i, r);
}
ekkono topo_list(kestore_dpx_list_t **l, kestore_dpx_req_t *r)
{
    // Each name fills two keys at once, address and length joined by a comma, as the topology
    // nodes parse them.
    return record_list("topo_list", l, r, {"2001:db8::,64", "::,0"});
}
ekkono topo_datalist(kestore_dpx_datalist_t **d, kestore_dpx_req_t *r)
{
    return record_datalist("topo_datalist", d, r, {"2001:db8::,64", "::,0"});
}
ekkono table_get(kestore_item_t *i, kestore_dpx_req_t *r)
{
    return record_get("table_get", i, r);
}
ekkono table_list(kestore_dpx_list_t **l, kestore_dpx_req_t *r)
{
    return record_list("table_list", l, r, {"0xe0000000", "0xe0800000"});
}
ekkono table_datalist(kestore_dpx_datalist_t **d, kestore_dpx_req_t *r)
{
    return record_datalist("table_datalist", d, r, {"0xe0000000", "0xe0800000"});
}
ekkono table_name_list(kestore_dpx_list_t **l, kestore_dpx_req_t *r)
{
    return record_list("table_name_list", l, r, {"nhdb/", "topology/"});
}
ekkono evt_get(kestore_item_t *i, kestore_dpx_req_t *r)
{
    return record_get("evt_get", i, r);
}
ekkono evt_datalist(kestore_dpx_datalist_t **d, kestore_dpx_req_t *r)
{
    return record_datalist("evt_datalist", d, r, {"0xe0000000"});
}

// Nodes refer to each other by position: after the kind come the first child, the next sibling and
// the index into oper_terms, with -1 for none. "table/0xe0000000" starts at 0, tries 1, moves to
// its sibling 9, then to child 10, whose term 2 is the table callbacks. In these trees the last
// column is 2 where a comma precedes the next key, as after the address in node 7, and 0 where no
// child follows. Inserting a node shifts every later index.
const zorb_parse_node_td oper_nodes[] = {
    /* 0 */ {nullptr, 0, ZORB_KIND_ROOT, 1, -1, 0, 0, 1},
    /* 1 */ {"vrf", 0, ZORB_KIND_LITERAL, 2, 9, -1, 0, 1},
    /* 2 */ {nullptr, 0, ZORB_KIND_STRING, 3, -1, -1, 0, 1},
    /* 3 */ {nullptr, 0, ZORB_KIND_STRING, 4, -1, -1, 0, 1},
    /* 4 */ {nullptr, 0, ZORB_KIND_NUMBER, 5, -1, -1, 0, 1},
    /* 5 */ {nullptr, 0, ZORB_KIND_NUMBER, 6, -1, -1, 0, 1},
    /* 6 */ {"topology", 0, ZORB_KIND_LITERAL, 7, -1, -1, 0, 1},
    /* 7 */ {nullptr, 0, ZORB_KIND_ADDRESS, 8, -1, -1, 0, 2},
    /* 8 */ {nullptr, 0, ZORB_KIND_NUMBER, -1, -1, 1, 0, 0},
    /* 9 */ {"table", 0, ZORB_KIND_LITERAL, 10, 12, -1, 0, 1},
    /* 10 */ {nullptr, 0, ZORB_KIND_NUMBER, 11, -1, 2, 0, 1},
    /* 11 */ {nullptr, 0, ZORB_KIND_STRING, -1, -1, 3, 0, 0},
    /* 12 */ {"table_events", 0, ZORB_KIND_LITERAL, 13, -1, -1, 0, 1},
    /* 13 */ {nullptr, 0, ZORB_KIND_NUMBER, -1, -1, 4, 0, 0},
};
// The order is fixed by the term indexes in oper_nodes, and the number of entries by the count in
// oper_tree. Operations a path does not offer stay null, such as list for table_events.
const zorb_term_td oper_terms[] = {
    {.kind = 0, .list = root_list},
    {.kind = KESTORE_KIND_RECORD, .get = topo_get, .list = topo_list, .datalist = topo_datalist},
    {.kind = KESTORE_KIND_RECORD, .get = table_get, .list = table_list, .datalist = table_datalist},
    {.kind = 0, .list = table_name_list},
    {.kind = 0, .get = evt_get, .datalist = evt_datalist},
};

// --- Configuration ------------------------------------------------------------------

std::string describe_item(const kestore_mox_event_t *e)
{
    // For example item 1 of a batch of 3 reads "1/3 router/max/ipv6", so the order and grouping of
    // a batch can be checked.
    return std::to_string(e->item_number) + "/" + std::to_string(e->batch_size) + " " + e->item_path;
}

// A tuple as the route process reads it, defaults in place of absent fields.
std::string read_value(const kestore_tuple_t *t, int32_t *distance_out)
{
    // Leaves *distance_out alone, as the bad tuple case below does, so the caller's starting value
    // stands.
    if (t == nullptr)
        return "none";
    // These must be set before unpacking, because a field absent from the tuple keeps what is
    // here. The sixteen variables are passed in tuple order, and the format string has to match
    // them in number and type; distance is field 3 counting from 0.
    int32_t bfd = 0, interval = 100, multiplier = 3, distance = 1, tag = 0, permanent = 0, vrf_label = 0x100001,
            rib_arg = 0, metric = 1, multihop = 0, algorithm = 0, prefer = 0;
    const char *object = "", *unused = "", *index = "", *source = "";
    uint32_t mask = 0;
    ekkono rc = tuple_unpack_mask(t, &mask, "%d%d%d%d%d%d%d%d%s%s%d%s%d%s%d%d", &bfd, &interval, &multiplier,
                                  &distance, &tag, &permanent, &vrf_label, &rib_arg, &object, &unused, &metric,
                                  &index, &multihop, &source, &algorithm, &prefer);
    if (rc != 0)
        return "bad tuple";
    if (distance_out != nullptr)
        *distance_out = distance;
    char buf[200];
    // The mask is printed beside the values, so an explicit distance of 1 can be told from the
    // default. snprintf cuts the text at the buffer's end if the object name is long.
    snprintf(buf, sizeof(buf), "mask=%x distance=%d interval=%d tag=%d label=%x metric=%d object=%s", mask, distance,
             interval, tag, vrf_label, metric, object);
    return buf;
}

// Only the new tuple's distance is handed back; verify and apply decide on the new value, never on
// the old one.
std::string read_values(const kestore_mox_event_t *e, int32_t *distance)
{
    return "old{" + read_value(e->old_value, nullptr) + "} new{" + read_value(e->new_value, distance) + "}";
}

// Refusal goes through *accept while the return value stays 0, so a refused item is not an error
// of the callback. distance starts at 1, so an item without a new value, or with one that cannot
// be unpacked, is accepted.
ekkono cfg_verify(const kestore_mox_event_t *e, const kestore_path_t *p, int *accept)
{
    int32_t distance = 1;
    seen.push_back({"verify " + describe_item(e), key_texts(*p), "", 0, p->absent, read_values(e, &distance),
                    key_values(*p)});
    if (on_seen != nullptr)
        on_seen(seen.back());
    *accept = distance != 255;
    return 0;
}

// Records the item even when it goes on to fail. A new distance of 254 passes verify, since only
// 255 is refused there, and then fails here, which gives tests a failure at the apply stage.
ekkono cfg_apply(const kestore_mox_event_t *e, const kestore_path_t *p)
{
    int32_t distance = 1;
    seen.push_back({"apply " + describe_item(e), key_texts(*p), "", 0, p->absent, read_values(e, &distance),
                    key_values(*p)});
    if (on_seen != nullptr)
        on_seen(seen.back());
    return distance == APPLY_FAILS_DISTANCE ? KESTORE_ERR_TUPLE : 0;
}

// A single chain with no siblings, each node's child being the next index. The one term sits on
// the last node, so a path must run through all of the keys to reach the callbacks.
const zorb_parse_node_td route_nodes[] = {
    /* 0 */ {nullptr, 0, ZORB_KIND_ROOT, 1, -1, -1, 0, 1},
    /* 1 */ {"router", 0, ZORB_KIND_LITERAL, 2, -1, -1, 0, 1},
    /* 2 */ {"ord_d", 0, ZORB_KIND_LITERAL, 3, -1, -1, 0, 1},
    /* 3 vrf */ {nullptr, 0, ZORB_KIND_STRING, 4, -1, -1, 0, 1},
    /* 4 */ {"address", 0, ZORB_KIND_LITERAL, 5, -1, -1, 0, 1},
    /* 5 */ {"ipv6", 0, ZORB_KIND_LITERAL, 6, -1, -1, 0, 1},
    /* 6 safi */ {nullptr, 0, ZORB_KIND_STRING, 7, -1, -1, 0, 1},
    /* 7 */ {"ord_c", 0, ZORB_KIND_LITERAL, 8, -1, -1, 0, 1},
    /* 8 table */ {nullptr, 0, ZORB_KIND_STRING, 9, -1, -1, 0, 1},
    /* 9 */ {"route", 0, ZORB_KIND_LITERAL, 10, -1, -1, 0, 1},
    /* 10 prefix */ {nullptr, 0, ZORB_KIND_ADDRESS, 11, -1, -1, 0, 1},
    /* 11 len */ {nullptr, 0, ZORB_KIND_NUMBER, 12, -1, -1, 0, 1},
    /* 12 x */ {nullptr, 0, ZORB_KIND_STRING, 13, -1, -1, 0, 2},
    /* 13 nhvrf */ {nullptr, 0, ZORB_KIND_STRING, 14, -1, -1, 0, 1},
    /* 14 */ {"nexthop", 0, ZORB_KIND_LITERAL, 15, -1, -1, 0, 1},
    /* 15 if */ {nullptr, 0, ZORB_KIND_STRING, 16, -1, -1, 0, 1},
    /* 16 nh */ {nullptr, 0, ZORB_KIND_ADDRESS, 17, -1, -1, 0, 1},
    /* 17 exp */ {nullptr, 0, ZORB_KIND_STRING, 18, -1, -1, 0, 1},
    /* 18 sr */ {nullptr, 0, ZORB_KIND_STRING, -1, -1, 0, 0, 0},
};
// Configuration terms fill in verify and apply only; the read callbacks stay null.
const zorb_term_td route_terms[] = {{.kind = 0, .verify = cfg_verify, .apply = cfg_apply}};

// Literals only, so just the one path "router/max/ipv6" matches. It shares the route callbacks,
// and so the same distance rules.
const zorb_parse_node_td max_nodes[] = {
    {nullptr, 0, ZORB_KIND_ROOT, 1, -1, -1, 0, 1},
    {"router", 0, ZORB_KIND_LITERAL, 2, -1, -1, 0, 1},
    {"max", 0, ZORB_KIND_LITERAL, 3, -1, -1, 0, 1},
    {"ipv6", 0, ZORB_KIND_LITERAL, -1, -1, 0, 0, 0},
};
const zorb_term_td max_terms[] = {{.kind = 0, .verify = cfg_verify, .apply = cfg_apply}};

}  // namespace

// The last member is the number of terms and must change along with the term array. The extern
// declarations in the header give these constants external linkage; without them const would keep
// them private to this source.
const zorb_data_td oper_tree = {oper_nodes, oper_terms, 5};
const zorb_data_td cfg_route_tree = {route_nodes, route_terms, 1};
const zorb_data_td cfg_max_tree = {max_nodes, max_terms, 1};

}  // namespace kestore_test
