// The route process's records, the overlay records and the event-history
// records of one build: schema texts, descriptor objects and layout lists,
// encoding and decoding in this process and in another, the descriptor
// libraries, the printer, and a decoder fed with damaged input.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bag_model.h"
#include "records.h"

namespace {

// A zeroed block for one record (malloc alignment suits every record).
struct record_block {
    std::unique_ptr<uint8_t, decltype(&free)> bytes;
    size_t size;
    explicit record_block(size_t n) : bytes(static_cast<uint8_t *>(calloc(1, n)), &free), size(n) {}
    uint8_t *data() { return bytes.get(); }
    // Looks at raw bytes, padding included, which works because calloc cleared the block. The
    // damage test uses it to show that a refused decode left no pointer or value behind.
    bool zero() const
    {
        return std::all_of(bytes.get(), bytes.get() + size, [](uint8_t b) { return b == 0; });
    }
};

// Copies the bytes into a vector before releasing the buffer, which bag_encode allocates and the
// caller frees. An error is recorded without ending the test, and an untouched data and length
// then give an empty vector.
std::vector<uint8_t> encode(const void *record, const bag_descriptor_td *descriptor)
{
    uint8_t *data = nullptr;
    uint32_t length = 0;
    ekkono rc = bag_encode(&data, &length, record, descriptor);
    EXPECT_EQ(rc, 0u) << descriptor->name;
    std::vector<uint8_t> bytes(data, data + length);
    free(data);
    return bytes;
}

std::string print(const void *record, const bag_descriptor_td *descriptor)
{
    char *text = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&text, &len);
    EXPECT_EQ(bag_print(out, record, descriptor), 0u);
    // A memory stream settles text and len on a flush or close, so the stream is closed before the
    // string is built. The buffer belongs to the caller and is freed after the copy.
    fclose(out);
    std::string s(text, len);
    free(text);
    return s;
}

// The IPv4 form of a compact schema: 4-byte addresses in place of sub-type 6.
std::string family_text(std::string s)
{
#ifdef IP_STATIC_IPV4
    // Drops the definition of sub-type 6 first. If the bare 16x%s were replaced earlier, the
    // definition would read $6=N; and this search would miss it. Example: $9=p($6)Cs;$6=16x%s;
    // becomes $9=p($6)Cs; here and $9=p(N)Cs; in the next loop.
    for (size_t at; (at = s.find("$6=16x%s;")) != std::string::npos;)
        s.erase(at, 9);
    for (size_t at; (at = s.find("p($6)")) != std::string::npos;)
        s.replace(at, 5, "p(N)");
    // What remains are addresses held inline: $10=16x%sDDDbb; becomes $10=NDDDbb;.
    for (size_t at; (at = s.find("16x%s")) != std::string::npos;)
        s.replace(at, 5, "N");
#endif
    return s;
}

#ifdef IP_STATIC_IPV4
constexpr bool ipv4 = true;
#else
constexpr bool ipv4 = false;
#endif

// Turns an expected IPv6 name into this build's name. The prefix is 12 characters long and its
// first 4 change: ipv6_static_path_bd becomes ipv4_static_path_bd. Names starting with ip_static_
// are the same in both families and pass through.
std::string family_name(const char *name)
{
    std::string s = name;
    if (ipv4 && s.compare(0, 12, "ipv6_static_") == 0)
        s.replace(0, 4, "ipv4");
    return s;
}

// --- schema texts -------------------------------------------------------------

struct schema_case {
    const bag_descriptor_td *descriptor;
    const char *compact;         // IPv6 form
    // The counts differ where a record reaches sub-type 6, which the IPv4 schema lacks: the route
    // record uses 1, 2, 6 and 7 in one family and 1, 2 and 7 in the other. The nhdb_bfd record
    // keeps its count of 1 because its address is inline.
    uint64_t subtypes_ipv6;
    uint64_t subtypes_ipv4;
};

// Expected texts are written once in IPv6 form and passed through family_text, so one table serves
// both builds. In a text the record's own definition comes first, and the sub-types it needs
// follow in ascending number.
TEST(RecordSchemas, CompactTextsAndSubTypeCounts)
{
    const schema_case cases[] = {
        {&IP_STATIC_BD(path_bd_bag), "$7=ssbsbsp($6)bDDDDDDHDsDHHHeHeHDb;$6=16x%s;", 1, 0},
        {&IP_STATIC_BD(route_bd_bag),
         "$8=sDDDDHa($7)$2.;$1=ssCbba(D);$2=sa($1);$6=16x%s;$7=ssbsbsp($6)bDDDDDDHDsDHHHeHeHDb;", 4, 3},
        {&ip_static_path_addr_bd_bag, "$9=p($6)Cs;$6=16x%s;", 1, 0},
        {&ip_static_addr_info_bd_bag, "$10=16x%sDDDbb;", 0, 0},
        {&IP_STATIC_BD(idb_bd_bag),
         "$11=sDDDeDHea($9)DDDba(D)a(D)a($10)$2.;$1=ssCbba(D);$2=sa($1);$6=16x%s;$9=p($6)Cs;$10=16x%sDDDbb;", 5, 4},
        {&IP_STATIC_BD(fridb_bd_bag), "$12=sDa(D);", 0, 0},
        {&ip_static_path_bfd_bd_bag, "$13=b;", 0, 0},
        {&IP_STATIC_BD(nhdb_bd_bag),
         "$14=sDDDeeDDDDDeHeHea($9)a($13)$2.;$1=ssCbba(D);$2=sa($1);$6=16x%s;$9=p($6)Cs;$13=b;", 5, 4},
        {&ip_static_nhdb_bfd_stat_bd_bag, "$15=DD;", 0, 0},
        {&IP_STATIC_BD(nhdb_bfd_bd_bag), "$16=sDDDDDDbe$15.16x%s;$15=DD;", 1, 1},
        {&ip_static_colocation_node_bd_bag, "$17=ssDD;", 0, 0},
        {&ip_static_colocation_bd_bag, "$18=a($17);$17=ssDD;", 1, 1},
        {&ip_static_tdb_bd_bag, "$19=ssDDD;", 0, 0},
        {&IP_STATIC_BD(otdb_bd_bag), "$20=eHea($9);$6=16x%s;$9=p($6)Cs;", 2, 1},
        {&IP_STATIC_BD(tedb_bd_bag), "$21=eDDPDPDHea($9);$6=16x%s;$9=p($6)Cs;", 2, 1},
        {&IP_STATIC_BD(ptv_db_bd_bag), "$22=eDDPDPDHea($9);$6=16x%s;$9=p($6)Cs;", 2, 1},
        {&overlay_ocni_state_bag, "$2=p($1)p($1)p(b)p(D);$1=s;", 1, 1},
        {&overlay_ocni_static_state_bag, "$3=p($1)p($1);$1=s;", 1, 1},
        {&overlay_ocni_next_hop_bag, "$10=$4.$8.;$1=s;$4=p($1)p($1)p(D);$6=p($1)p(D);$8=$6.;", 4, 4},
        {&OVERLAY_OCNI_TABLES(state_bag), "$4=$2.;$1=s;$2=p($1)p($1);", 2, 2},
        {&evt_hist_entry_bag, "$1=ssCbba(D);", 0, 0},
        {&evt_hist_info_bag, "$2=sa($1);$1=ssCbba(D);", 1, 1},
        {&evt_cfg_entry_bag, "$3=sCb;", 0, 0},
        {&evt_class_info_bag, "$4=sCCDa($3);$3=sCb;", 1, 1},
        {&ic_bag_cnt_bag, "$5=HHHD;", 0, 0},
    };
    for (const schema_case &c : cases) {
        SCOPED_TRACE(c.descriptor->name);
        EXPECT_EQ(c.descriptor->compact_schema, family_text(c.compact));
        EXPECT_EQ(c.descriptor->layout[0].first, ipv4 ? c.subtypes_ipv4 : c.subtypes_ipv6);
        // Restricted to the IPv4 route library, because the overlay next-hop record has an
        // unrelated sub-type of its own numbered 6, and the same search would match there.
        if (ipv4 && strcmp(c.descriptor->library, "libsrbags4.dll") == 0) {
            EXPECT_EQ(std::string(c.descriptor->schema).find("$6"), std::string::npos);
            EXPECT_EQ(std::string(c.descriptor->schema).find("16x%s"), std::string::npos);
        }
    }
}

TEST(RecordSchemas, NamedTexts)
{
    const std::string route = IP_STATIC_BD(route_bd_bag).schema;
    EXPECT_EQ(route.substr(0, route.find(';') + 1),
              "$8={vrf_name}s{table_id}D{afi}D{safi}D{best_distance}D{last_tdb_time}H{paths}a($7){evt_hist}$2;");
    EXPECT_EQ(IP_STATIC_BD(tedb_bd_bag).schema,
              family_text("$21={state}[explicit_path_state]e{tunnel_ifh}D{binding_label}D{flags}PD{ref_count}PD"
                          "{last_te_time}H{last_te_state}[explicit_path_state]e{paths}a($9);$6=16x%s;"
                          "$9={prefix}p($6){prefix_len}C{vrf_name}s;"));
    EXPECT_STREQ(overlay_ocni_next_hop_bag.schema,
                 "$10={State}$4{InterfaceRef}$8;$1=s;$4={Index}p($1){NextHop}p($1){Metric}p(D);"
                 "$6={Interface}p($1){Subinterface}p(D);$8={State}$6;");
    EXPECT_STREQ(evt_hist_info_bag.schema,
                 "$2={evt_class_name}s{evt_entry}a($1);$1={evt_timestamp}s{evt_name}s{evt_type}C{evt_many}b"
                 "{evt_sticky}b{evt_data}a(D);");
}

// --- descriptor objects -------------------------------------------------------

TEST(RecordDescriptors, NamesVersionsAndLibraries)
{
    // Given in IPv6 form and in the order of route_records(), since the loop pairs the two by
    // index.
    const char *const names[] = {
        "ipv6_static_path_bd", "ipv6_static_route_bd", "ip_static_path_addr_bd", "ip_static_addr_info_bd",
        "ipv6_static_idb_bd", "ip_static_fridb_bd", "ip_static_path_bfd_bd", "ipv6_static_nhdb_bd",
        "ip_static_nhdb_bfd_stat_bd", "ipv6_static_nhdb_bfd_bd", "ip_static_colocation_node_bd",
        "ip_static_colocation_bd", "ip_static_tdb_bd", "ipv6_static_otdb_bd", "ipv6_static_tedb_bd",
        "ipv6_static_ptv_db_bd",
    };
    const auto &records = route_records();
    ASSERT_EQ(records.size(), std::size(names));
    for (size_t i = 0; i < records.size(); ++i) {
        const bag_descriptor_td *d = records[i].descriptor;
        EXPECT_EQ(d->kind, 1u);
        EXPECT_EQ(d->name, family_name(names[i]));
        EXPECT_EQ(d->major_version, 2u);
        EXPECT_EQ(d->minor_version, 4u);
        EXPECT_STREQ(d->library, ipv4 ? "libsrbags4.dll" : "libsrbags6.dll");
    }
    EXPECT_STREQ(IP_STATIC_BD(fridb_bd_bag).name, "ip_static_fridb_bd");
    EXPECT_EQ(IP_STATIC_BD(fridb_bd_bag_getfn)(), &IP_STATIC_BD(fridb_bd_bag));
    EXPECT_EQ(IP_STATIC_BD(route_bd_bag_getfn)(), &IP_STATIC_BD(route_bd_bag));

    for (const bag_descriptor_td *d : {&overlay_ocni_state_bag, &overlay_ocni_static_state_bag,
                                       &overlay_ocni_next_hop_bag}) {
        // Major and minor are folded into one number: 10 stands for version 1.0, and the 11
        // expected of evt_hist_info_bag below for 1.1.
        EXPECT_EQ(d->major_version * 10 + d->minor_version, 10u) << d->name;
        EXPECT_STREQ(d->library, "libocbags.dll");
    }
    EXPECT_STREQ(OVERLAY_OCNI_TABLES(state_bag).name,
                 ipv4 ? "overlay_ocni_ipv4_tables_state" : "overlay_ocni_ipv6_tables_state");
    EXPECT_STREQ(OVERLAY_OCNI_TABLES(state_bag).library, ipv4 ? "libocbags4t.dll" : "libocbags6t.dll");
    EXPECT_EQ(OVERLAY_OCNI_TABLES(state_bag_getfn)(), &OVERLAY_OCNI_TABLES(state_bag));
    EXPECT_STREQ(evt_hist_info_bag.library, "libevt_hist.dll");
    EXPECT_EQ(evt_hist_info_bag.major_version * 10 + evt_hist_info_bag.minor_version, 11u);
}

TEST(RecordDescriptors, LayoutListsFollowTheStructures)
{
    using route_s = IP_STATIC_BD(route_bd);
    // Entry 0 describes the record itself, and its first member holds the number of sub-types.
    // Entries 1 up to that count describe the sub-types, where first is the sub-type's number.
    const bag_layout_td *l = IP_STATIC_BD(route_bd_bag).layout;
    EXPECT_EQ(l[0].size, sizeof(route_s));
    // Eight fields give nine offsets: an array contributes two, its length and its element
    // pointer, while the embedded evt_hist contributes one for its start.
    const uint64_t route_offsets[] = {
        offsetof(route_s, vrf_name),      offsetof(route_s, table_id),    offsetof(route_s, afi),
        offsetof(route_s, safi),          offsetof(route_s, best_distance), offsetof(route_s, last_tdb_time),
        offsetof(route_s, paths.paths_len),   offsetof(route_s, paths.paths_val), offsetof(route_s, evt_hist),
    };
    for (size_t i = 0; i < std::size(route_offsets); ++i)
        EXPECT_EQ(l[0].offsets[i], route_offsets[i]) << "offset " << i;

    std::vector<uint64_t> numbers;
    for (uint64_t i = 1; i <= l[0].first; ++i)
        numbers.push_back(l[i].first);
    // Sub-types 1 and 2 sit at the same index in both builds, which lets the checks on l[1] and
    // l[2] run unconditionally. From index 3 on the families differ, so the path entry, sub-type
    // 7, is reached through the count.
    const std::vector<uint64_t> expected = ipv4 ? std::vector<uint64_t>{1, 2, 7} : std::vector<uint64_t>{1, 2, 6, 7};
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(l[1].size, sizeof(evt_hist_entry));
    EXPECT_EQ(l[2].offsets[1], offsetof(evt_hist_info, evt_entry.evt_entry_len));
    EXPECT_EQ(l[2].offsets[2], offsetof(evt_hist_info, evt_entry.evt_entry_val));
    if (!ipv4) {
        // Index 3 is sub-type 6 in this family: plain bytes without members, hence no offset
        // table.
        EXPECT_EQ(l[3].size, 16u);
        EXPECT_EQ(l[3].offsets, nullptr);
    }
    EXPECT_EQ(l[l[0].first].size, sizeof(IP_STATIC_BD(path_bd)));

    // Every record: its own size first, sub-types in ascending order.
    for (const record_case &c : all_records()) {
        const bag_layout_td *list = c.descriptor->layout;
        EXPECT_EQ(list[0].size, c.model->size) << c.descriptor->name;
        // Starts at 2 because first in entry 0 is a count, not a sub-type number. With fewer than
        // two sub-types there is no pair to compare.
        for (uint64_t i = 2; i <= list[0].first; ++i)
            EXPECT_LT(list[i - 1].first, list[i].first) << c.descriptor->name;
    }
}

// --- encoding and decoding ----------------------------------------------------

// Encodes, decodes and compares field by field; the decoded record encodes
// back to the same bytes.
void round_trip(const record_case &c, const uint8_t *record)
{
    std::vector<uint8_t> bytes = encode(record, c.descriptor);
    record_block decoded(c.model->size);
    ASSERT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), decoded.data(), c.descriptor), 0u);
    EXPECT_EQ(bag_model::comparer().fields(*c.model, record, decoded.data()), "");
    EXPECT_EQ(encode(decoded.data(), c.descriptor), bytes);
    // The decoder allocates what the record points to, while record_block frees just the outer
    // block, so the inner memory has to be released before that block goes.
    bag_free_indirections(decoded.data(), c.descriptor);
}

TEST(RecordCodec, EveryRecordRoundTrips)
{
    for (const record_case &c : all_records()) {
        SCOPED_TRACE(c.descriptor->name);
        // An all-zero record covers the extremes: null strings, null pointers and arrays of length
        // 0 must survive the trip as well.
        record_block empty(c.model->size);
        round_trip(c, empty.data());
        for (uint64_t seed = 1; seed <= 24; ++seed) {
            bag_model::arena arena;
            record_block record(c.model->size);
            bag_model::filler(seed, arena, seed % 3 == 0).fields(*c.model, record.data());
            round_trip(c, record.data());
        }
    }
}

TEST(RecordCodec, PathWithoutNextHopAndEmptyArrays)
{
    IP_STATIC_BD(path_bd) paths[2] = {};
    ip_static_addr_td nh = {};
    nh.bytes[0] = 10;
    paths[0].interface = "GigabitEthernet0/0/0/0";
    paths[0].next_hop = &nh;
    paths[1].interface = "None";
    IP_STATIC_BD(route_bd) route = {};
    route.vrf_name = "default";
    route.paths.paths_len = 2;
    route.paths.paths_val = paths;

    std::vector<uint8_t> bytes = encode(&route, &IP_STATIC_BD(route_bd_bag));
    // Not initialised, so the null pointers and the zero length expected below must have been
    // written by the decoder.
    IP_STATIC_BD(route_bd) out;
    ASSERT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), &out, &IP_STATIC_BD(route_bd_bag)), 0u);
    ASSERT_EQ(out.paths.paths_len, 2u);
    ASSERT_NE(out.paths.paths_val[0].next_hop, nullptr);
    EXPECT_EQ(out.paths.paths_val[0].next_hop->bytes[0], 10);
    EXPECT_EQ(out.paths.paths_val[1].next_hop, nullptr);
    EXPECT_STREQ(out.paths.paths_val[1].interface, "None");
    EXPECT_EQ(out.paths.paths_val[1].vrf_name, nullptr);
    EXPECT_EQ(out.evt_hist.evt_entry.evt_entry_len, 0u);
    EXPECT_EQ(out.evt_hist.evt_entry.evt_entry_val, nullptr);
    bag_free_indirections(&out, &IP_STATIC_BD(route_bd_bag));
    EXPECT_EQ(out.paths.paths_val, nullptr);

    // Elements counted without an element pointer cannot be encoded.
    route.paths.paths_val = nullptr;
    // paths_len is still 2, which is what makes the null element pointer an error. With length 0 a
    // null pointer is valid, as the empty evt_entry array has just shown.
    uint8_t *data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(bag_encode(&data, &length, &route, &IP_STATIC_BD(route_bd_bag)), BAG_ERR_NULL_ARRAY);
    EXPECT_EQ(data, nullptr);
}

// A history as the event history fills it travels in a route record.
TEST(RecordCodec, FilledEventHistoryRoundTrips)
{
    // The row without a name ends the table. The third column is the sticky flag: topo-delete sets
    // it, and the decoded entry is checked for it below.
    static const evt_hist_event_cfg_t events[] = {{1, "topo-create", 0}, {2, "topo-delete", 1}, {0, nullptr, 0}};
    evt_hist_class_cfg_st cfg;
    ASSERT_EQ(evt_hist_class_cfg_st_init(&cfg, 0, 16), 0u);
    evt_hist_class_t *cls = nullptr;
    ASSERT_EQ(evt_hist_class_create("IP-STATIC-TOPO-CLASS", events, &cfg, &cls), 0u);
    evt_hist_area_t area = {};
    ip_lib_evt_hist_add(cls, &area, 1);
    ip_lib_evt_hist_add(cls, &area, 2);

    IP_STATIC_BD(route_bd) route = {};
    route.vrf_name = "default";
    ASSERT_EQ(evt_hist_fill_evt_hist_info(cls, &area, &route.evt_hist), 0u);
    std::vector<uint8_t> bytes = encode(&route, &IP_STATIC_BD(route_bd_bag));
    IP_STATIC_BD(route_bd) out;
    ASSERT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), &out, &IP_STATIC_BD(route_bd_bag)), 0u);
    EXPECT_EQ(bag_model::comparer().fields(ip_static_schema::route, reinterpret_cast<const uint8_t *>(&route),
                                           reinterpret_cast<const uint8_t *>(&out)),
              "");
    ASSERT_EQ(out.evt_hist.evt_entry.evt_entry_len, 2u);
    EXPECT_STREQ(out.evt_hist.evt_entry.evt_entry_val[1].evt_name, "topo-delete");
    EXPECT_EQ(out.evt_hist.evt_entry.evt_entry_val[1].evt_sticky, 1u);
    bag_free_indirections(&out, &IP_STATIC_BD(route_bd_bag));
    // Two owners need two release calls: the decoded copy goes through its descriptor, and the
    // elements that evt_hist_fill_evt_hist_info put into route go through the event history's own
    // function.
    evt_hist_free_evt_hist_info_elements(&route.evt_hist);
}

TEST(RecordCodec, DataOfAnotherRecordIsRefused)
{
    // Both records begin with the field codes ssDD, and tdb has one more D. The leading field
    // bytes could therefore pass for the other record, so the expected error concerns the record's
    // identity, not its length.
    ip_static_tdb_bd tdb = {"default", "default", 0xe0800000u, 2, 1};
    std::vector<uint8_t> bytes = encode(&tdb, &ip_static_tdb_bd_bag);
    ip_static_colocation_node_bd node;
    EXPECT_EQ(bag_decode(bytes.data(), uint32_t(bytes.size()), &node, &ip_static_colocation_node_bd_bag),
              BAG_ERR_WRONG_RECORD);
}

// status is the raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS, or -1 if the
// pipes could not be made. out collects the child's standard output.
struct child_result {
    int status;
    std::string out;
};

// Runs the peer program with `input` on its standard input.
child_result run_peer(const char *record, const std::vector<uint8_t> &input)
{
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return {-1, ""};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // The child must drop its copy of the write end of its own input, or it would never see
        // end of file there.
        close(in[1]);
        close(out[0]);
        execl(SR_BAG_PEER, SR_BAG_PEER, record, (char *)nullptr);
        // Reached when execl fails. _exit skips the exit handlers and stream buffers inherited
        // from the parent, and 127 is the shell's usual code for a command that was not found.
        _exit(127);
    }
    close(in[0]);
    // With its own copy of this write end still open, the parent would never get end of file in
    // the read loop below.
    close(out[1]);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(in[1], input.data() + done, input.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // Closing the write end tells the peer that its input is complete.
    close(in[1]);
    child_result r{-1, ""};
    char buf[4096];
    ssize_t n;
    // The output is drained before waitpid, because a child blocked on a full pipe would not exit
    // and the wait would not return.
    while ((n = read(out[0], buf, sizeof(buf))) > 0)
        r.out.append(buf, size_t(n));
    close(out[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

TEST(RecordCodec, DecodesInAnotherProcess)
{
    for (const record_case &c : all_records()) {
        SCOPED_TRACE(c.descriptor->name);
        bag_model::arena arena;
        record_block record(c.model->size);
        bag_model::filler(7, arena).fields(*c.model, record.data());
        // The peer gets the record's name as its argument and the encoded bytes as input. Its text
        // must equal what this process prints from the original, so a difference in decoding or
        // printing between the processes shows up.
        child_result r = run_peer(c.descriptor->name, encode(record.data(), c.descriptor));
        ASSERT_TRUE(WIFEXITED(r.status));
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_EQ(r.out, print(record.data(), c.descriptor));
    }
}

// Damaged input: every shorter prefix, then pseudo-random mutations. The
// decoder must refuse cleanly (record zeroed) or give a record that encodes
// again; the sanitizers watch every access.
TEST(RecordCodec, DamagedInputIsRefusedCleanly)
{
    for (const record_case &c : all_records()) {
        SCOPED_TRACE(c.descriptor->name);
        bag_model::arena arena;
        record_block record(c.model->size);
        bag_model::filler(11, arena).fields(*c.model, record.data());
        const std::vector<uint8_t> bytes = encode(record.data(), c.descriptor);

        // Lengths run from 0 to one short of the full size, so even the loss of the final byte
        // must be noticed. No release call follows a refusal, which is why the block must hold no
        // pointers.
        for (size_t len = 0; len < bytes.size(); ++len) {
            record_block out(c.model->size);
            EXPECT_NE(bag_decode(bytes.data(), uint32_t(len), out.data(), c.descriptor), 0u) << len;
            EXPECT_TRUE(out.zero());
        }

        // The seed depends on the record's number alone, so a failing round can be repeated.
        // Number 8, for instance, gives 8 * 1000 + 17 = 8017.
        bag_model::rng r(c.model->number * 1000 + 17);
        for (int round = 0; round < 400; ++round) {
            std::vector<uint8_t> m = bytes;
            // One to three changes per round. The check for an empty vector is needed because
            // erasing can use up the bytes and leave no index to pick.
            for (uint32_t k = 1 + r.below(3); k > 0 && !m.empty(); --k) {
                // Mostly the fields, now and then the header.
                const bool header = m.size() <= 5 || r.below(8) == 0;
                // The first 5 bytes count as header. A vector of 5 bytes or fewer takes the header
                // branch, which keeps m.size() - 5 above 0 in the other one. With 20 bytes that
                // other branch picks an index from 5 to 19.
                const size_t at = header ? r.below(uint32_t(m.size())) : 5 + r.below(uint32_t(m.size() - 5));
                switch (r.below(6)) {
                case 0: m[at] ^= uint8_t(1u << r.below(8)); break;
                case 1: m[at] = uint8_t(r.next()); break;
                case 2: m[at] = 0xff; break;
                case 3: m.insert(m.begin() + long(at), uint8_t(r.next())); break;
                case 4: m.erase(m.begin() + long(at)); break;
                // Cuts the data at the chosen index and appends six 0xff bytes, so the new size is
                // at + 6 and the next read meets the largest byte values.
                default: m.resize(at); m.insert(m.end(), 6, 0xff); break;
                }
            }
            record_block out(c.model->size);
            ekkono rc = bag_decode(m.data(), uint32_t(m.size()), out.data(), c.descriptor);
            // A mutation may still yield valid data, for example a changed number, so success is
            // allowed. The result then has to encode without error, but its bytes are not
            // compared.
            if (rc == 0) {
                uint8_t *again = nullptr;
                uint32_t length = 0;
                EXPECT_EQ(bag_encode(&again, &length, out.data(), c.descriptor), 0u);
                free(again);
                bag_free_indirections(out.data(), c.descriptor);
            } else {
                EXPECT_TRUE(out.zero()) << "round " << round;
            }
        }
    }
}

// --- descriptor libraries -----------------------------------------------------

template <typename T>
const T *symbol(void *library, const std::string &name)
{
    // dlsym gives a null pointer for a missing name. T is the type of the exported object: a
    // uint32_t count is read through the pointer, while for char the pointer is the text itself.
    return static_cast<const T *>(dlsym(library, name.c_str()));
}

// Folds text and failure into one string so that a single comparison covers both: a lookup failing
// with code 5 gives <5>. The overlay test looks at the first character alone to tell the two
// apart.
std::string describe(const bag_descriptor_td *d, const std::string &type, const std::string &key)
{
    char buf[256];
    ekkono rc = bag_describe(d, type.c_str(), key.c_str(), buf, sizeof(buf), nullptr);
    return rc == 0 ? buf : "<" + std::to_string(rc) + ">";
}

TEST(DescriptorLibraries, RouteSetExportsItsTexts)
{
    ekkono rc;
    void *lib = bag_library_load(ipv4 ? "libsrbags4.dll" : "libsrbags6.dll", &rc);
    ASSERT_NE(lib, nullptr) << rc;
    EXPECT_STREQ(symbol<char>(lib, "bag_filename"), "ip_static");
    ASSERT_NE(symbol<uint32_t>(lib, "bag_ip_static_bag_count"), nullptr);
    EXPECT_EQ(*symbol<uint32_t>(lib, "bag_ip_static_bag_count"), 16u);
    const char *const *names = symbol<const char *>(lib, "bag_ip_static_bags");
    ASSERT_NE(names, nullptr);
    for (size_t i = 0; i < route_records().size(); ++i) {
        const bag_descriptor_td *d = route_records()[i].descriptor;
        SCOPED_TRACE(d->name);
        EXPECT_STREQ(names[i], d->name);
        EXPECT_STREQ(symbol<char>(lib, std::string("bag_bytecode_") + d->name), d->schema);
        EXPECT_EQ(*symbol<uint32_t>(lib, std::string("bag_major_version_") + d->name), 2u);
        EXPECT_EQ(*symbol<uint32_t>(lib, std::string("bag_minor_version_") + d->name), 4u);
        // The version is part of the symbol name, major then minor, so a version change renames
        // the fetch functions.
        EXPECT_NE(dlsym(lib, (std::string("bag_fetch_") + d->name + "_2_4").c_str()), nullptr);
        // A sub-type table exactly for the records that use sub-types.
        bool table = dlsym(lib, (std::string("bag_fetch_") + d->name + "_subtypes_2_4").c_str()) != nullptr;
        // The layout count decides what is expected: the fridb record with 0 sub-types has no
        // table, the route record with 3 or 4 has one.
        EXPECT_EQ(table, d->layout[0].first > 0);
    }
    // These types are exported beside the records and carry the set's version 2.4 in the symbol,
    // even where a type's own descriptor says otherwise, as evt_hist_info does with 1.1.
    for (const char *type : {"bfd_state", "explicit_path_state", "interface_state", "nexthop_state", "object_state",
                             "sr_policy_state", "evt_cfg_entry", "evt_class_info", "evt_hist_entry",
                             "evt_hist_info", "ic_bag_cnt"})
        EXPECT_NE(dlsym(lib, (std::string("bag_fetch_") + type + "_2_4").c_str()), nullptr) << type;
}

TEST(DescriptorLibraries, RouteSetDictionaries)
{
    // Every record: its own description and one per field.
    for (const record_case &c : route_records()) {
        SCOPED_TRACE(c.descriptor->name);
        EXPECT_EQ(describe(c.descriptor, c.descriptor->name, c.descriptor->name), c.model->description);
        for (size_t i = 0; i < c.model->field_count; ++i)
            EXPECT_EQ(describe(c.descriptor, c.descriptor->name, c.model->fields[i].name),
                      c.model->fields[i].description);
    }
    const bag_descriptor_td *route = &IP_STATIC_BD(route_bd_bag);
    EXPECT_EQ(describe(route, route->name, "paths"), "Path(s) of the route");
    // The two failures differ: an unknown type has no exported symbol, while an unknown key is
    // missing from a dictionary that was found.
    EXPECT_EQ(describe(route, "no_such_type", "paths"), "<" + std::to_string(BAG_ERR_NO_SYMBOL) + ">");
    EXPECT_EQ(describe(route, route->name, "no_such_field"), "<" + std::to_string(BAG_ERR_NOT_FOUND) + ">");
    EXPECT_EQ(describe(route, "interface_state", "%ids%"),
              "0:INTERFACE_NONE;1:INTERFACE_DOWN;2:INTERFACE_UP;3:INTERFACE_UNKNOWN;");
    EXPECT_EQ(describe(route, "bfd_state", "%ids%"), "0:NEXTHOP_BFD_NOT_READY;1:NEXTHOP_BFD_DOWN;2:NEXTHOP_BFD_UP;");
    EXPECT_EQ(describe(route, "sr_policy_state", "SR_POLICY_STATE_DOWN"), "SR Policy exists but state is down");
    EXPECT_EQ(describe(route, "nexthop_state", "NEXTHOP_UNKNOWN"), "Unknown state");
    EXPECT_EQ(describe(route, "evt_class_info", "evt_class_info"), "event class information");
    EXPECT_EQ(describe(route, "evt_hist_entry", "evt_many"), "Multiple instance flag");
    // Sub-type tables are dictionaries too, keyed by the number as text: 2 leads to evt_hist_info.
    // Number 6 is found just in an IPv6 build.
    EXPECT_EQ(describe(route, route->name + std::string("_subtypes"), "2"), "evt_hist_info");
    EXPECT_EQ(describe(route, route->name + std::string("_subtypes"), "7"), family_name("ipv6_static_path_bd"));
    EXPECT_EQ(describe(route, route->name + std::string("_subtypes"), "6"),
              ipv4 ? "<" + std::to_string(BAG_ERR_NOT_FOUND) + ">" : "ipv6_static_addr_bd");
    const bag_descriptor_td *idb = &IP_STATIC_BD(idb_bd_bag);
    EXPECT_EQ(describe(idb, idb->name + std::string("_subtypes"), "10"), "ip_static_addr_info_bd");
}

TEST(DescriptorLibraries, OverlaySetsExportTheirTexts)
{
    ekkono rc;
    void *lib = bag_library_load("libocbags.dll", &rc);
    ASSERT_NE(lib, nullptr) << rc;
    EXPECT_STREQ(symbol<char>(lib, "bag_filename"), "ocni_local_routing_oper");
    EXPECT_EQ(*symbol<uint32_t>(lib, "bag_ocni_local_routing_oper_bag_count"), 3u);
    const char *const *names = symbol<const char *>(lib, "bag_ocni_local_routing_oper_bags");
    EXPECT_STREQ(names[0], "overlay_ocni_state");
    EXPECT_STREQ(names[2], "overlay_ocni_next_hop");
    EXPECT_STREQ(symbol<char>(lib, "bag_bytecode_overlay_ocni_next_hop"), overlay_ocni_next_hop_bag.schema);

    const bag_descriptor_td *nh = &overlay_ocni_next_hop_bag;
    EXPECT_EQ(describe(nh, "overlay_ocni_next_hop", "InterfaceRef"), "Reference to an interface or subinterface");
    EXPECT_EQ(describe(nh, "interface_ref_", "State"), "Operational state for interface-ref");
    // An inner overlay structure has no row under its own name, so this key is refused although
    // the type exists.
    EXPECT_EQ(describe(nh, "interface_ref_", "interface_ref_"), "<" + std::to_string(BAG_ERR_NOT_FOUND) + ">");
    // The wording is left open here: a first character other than < means that a description was
    // found.
    EXPECT_NE(describe(nh, "state_", "NextHop")[0], '<');
    EXPECT_NE(describe(nh, "interface_ref_state_", "Subinterface")[0], '<');
    EXPECT_EQ(describe(nh, "overlay_ocni_next_hop_subtypes", "1"), "__yang2bag_string");
    EXPECT_EQ(describe(nh, "overlay_ocni_next_hop_subtypes", "8"), "interface_ref_");
    EXPECT_EQ(describe(&overlay_ocni_state_bag, "overlay_ocni_state", "Name"), "A unique name for the protocol instance");

    // The tables library of each family, whichever this build names.
    for (int family : {4, 6}) {
        // For family 4 this builds ocni_ipv4_tables_oper, overlay_ocni_ipv4_tables_state and
        // libocbags4t.dll. Both libraries must be loadable to pass, whichever family the build
        // uses.
        std::string set = "ocni_ipv" + std::to_string(family) + "_tables_oper";
        std::string record = "overlay_ocni_ipv" + std::to_string(family) + "_tables_state";
        void *t = bag_library_load(("libocbags" + std::to_string(family) + "t.dll").c_str(), &rc);
        ASSERT_NE(t, nullptr) << family;
        EXPECT_EQ(symbol<char>(t, "bag_filename"), set);
        EXPECT_EQ(*symbol<uint32_t>(t, "bag_" + set + "_bag_count"), 1u);
        EXPECT_EQ(symbol<const char *>(t, "bag_" + set + "_bags")[0], record);
        EXPECT_NE(symbol<char>(t, "bag_bytecode_" + record), nullptr);
        EXPECT_NE(dlsym(t, ("bag_fetch_" + record + "_subtypes_1_0").c_str()), nullptr);
        EXPECT_NE(dlsym(t, "bag_fetch_state__1_0"), nullptr);
    }
    const bag_descriptor_td *tables = &OVERLAY_OCNI_TABLES(state_bag);
    EXPECT_STREQ(symbol<char>(bag_library_load(tables->library, &rc), ("bag_bytecode_" + std::string(tables->name)).c_str()),
                 tables->schema);
    EXPECT_EQ(describe(tables, tables->name, tables->name), "Check for enabled IPv4 and IPv6 static routes");
    EXPECT_EQ(describe(tables, "state_", "AddressFamily"), "Check for enabled IPv4 and IPv6 static routes");
    EXPECT_EQ(describe(tables, tables->name, "State"),
              "Operational state parameters relating to the protocol and address-family");
}

TEST(DescriptorLibraries, DictionaryRowsAndOrder)
{
    // The expected values fit a running h * 33 + byte that starts from 0: the key 6 is its
    // character code, 0x36, and the key 10 gives 0x31 * 33 + 0x30 = 1665, which is 0x681.
    EXPECT_EQ(bag_schema::hash("State"), 0x061f39c1u);
    EXPECT_EQ(bag_schema::hash("Index"), 0x05670558u);
    EXPECT_EQ(bag_schema::hash("%ids%"), 0x02d8d6cau);
    EXPECT_EQ(bag_schema::hash("6"), 0x36u);
    EXPECT_EQ(bag_schema::hash("10"), 0x681u);
    EXPECT_EQ(bag_schema::hash("evt_class_info"), 0x82f73eafu);
    EXPECT_EQ(bag_schema::hash("num_events_per_obj"), 0x3fafafc4u);
    EXPECT_EQ(sizeof(bag_dict_entry_td), 24u);

    const auto &rows = bag_schema::type_dict<evt_hist_schema::class_info>;
    // One row for the type's own name and one for each of its 5 fields.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_STREQ(rows[0].key, "evt_class_info");
    // Returns the row index of a key, or rows.size() if it is absent, so a missing evt_class_info
    // would fail the comparison below.
    auto position = [&](const char *key) {
        for (size_t i = 0; i < rows.size(); ++i)
            if (strcmp(rows[i].key, key) == 0)
                return i;
        return rows.size();
    };
    EXPECT_LT(position("evt_class_info"), position("num_events_per_obj"));
    // Rows are sorted by the hash read as a signed number. evt_class_info, 0x82f73eaf, is negative
    // in that reading and precedes num_events_per_obj, 0x3fafafc4; an unsigned order would swap
    // them. Equal hashes may stand side by side.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(int32_t(rows[i - 1].hash), int32_t(rows[i].hash));
    for (const auto &row : rows) {
        EXPECT_EQ(row.zero, 0u);
        EXPECT_EQ(row.hash, bag_schema::hash(row.key));
    }

    // An overlay structure has no row for its own name; the sub-type table of
    // the idb record names each sub-type it uses.
    EXPECT_EQ(bag_schema::type_dict<ocni_schema::interface_ref>.size(), 1u);
    const auto &sub = bag_schema::subtype_dict<ip_static_schema::idb>;
    // The idb record uses sub-types 1, 2, 6, 9 and 10; without 6 an IPv4 build has 4 rows.
    EXPECT_EQ(sub.size(), ipv4 ? 4u : 5u);
}

// --- printing -----------------------------------------------------------------

TEST(RecordPrinter, PrintsFieldsSubRecordsAndEnumerationNames)
{
    // The name contains an escape byte, which the printer must write as the four characters \x1b
    // instead of sending it to the terminal. A null string appears as (null) without quotes.
    ip_static_tdb_bd tdb = {"red\x1b[2J", nullptr, 7, 2, 1};
    EXPECT_EQ(print(&tdb, &ip_static_tdb_bd_bag), "ip_static_tdb_bd\n"
                                                   "  vrf_name: \"red\\x1b[2J\"\n"
                                                   "  table_name: (null)\n"
                                                   "  table_id: 7\n"
                                                   "  afi: 2\n"
                                                   "  safi: 1\n");

    ip_static_addr_td nh = {};
#ifdef IP_STATIC_IPV4
    inet_pton(AF_INET, "192.0.2.1", nh.bytes);
    const char *nh_text = "192.0.2.1";
#else
    inet_pton(AF_INET6, "2001:db8::1", nh.bytes);
    const char *nh_text = "2001:db8::1";
#endif
    IP_STATIC_BD(path_bd) paths[2] = {};
    paths[0].interface = "Gi0/0/0/0";
    paths[0].next_hop = &nh;
    // 2 has an entry in the bfd_state dictionary and prints with its name, while the 7 in
    // path_state is expected as a bare number.
    paths[0].last_bfd_state = 2;
    paths[0].path_state = 7;
    uint32_t data[] = {5, 6};
    char stamp[] = "Jan  1 00:00:00.000";
    char event[] = "topo-create";
    char topo_class[] = "IP-STATIC-TOPO-CLASS";
    evt_hist_entry entry = {stamp, event, 1, 0, 1, {2, data}};
    IP_STATIC_BD(route_bd) route = {};
    route.vrf_name = "default";
    route.paths.paths_len = 2;
    route.paths.paths_val = paths;
    route.evt_hist.evt_class_name = topo_class;
    route.evt_hist.evt_entry.evt_entry_len = 1;
    route.evt_hist.evt_entry.evt_entry_val = &entry;
    const std::string text = print(&route, &IP_STATIC_BD(route_bd_bag));

    // Parts of the output in the order they must appear; text between them is not compared.
    const std::string expected[] = {
        "  paths: [2]\n    [0]:\n      vrf_name: (null)\n      interface: \"Gi0/0/0/0\"\n",
        std::string("      next_hop: ") + nh_text + "\n",
        "      last_bfd_state: NEXTHOP_BFD_UP (2)\n",
        "      path_state: 7\n",
        "      prefer_rib_over_ldp: false\n    [1]:\n",
        "      next_hop: (none)\n",
        "  evt_hist:\n    evt_class_name: \"IP-STATIC-TOPO-CLASS\"\n    evt_entry: [1]\n      [0]:\n"
        "        evt_timestamp: \"Jan  1 00:00:00.000\"\n        evt_name: \"topo-create\"\n"
        "        evt_type: 1\n        evt_many: false\n        evt_sticky: true\n"
        "        evt_data: [2]\n          [0]: 5\n          [1]: 6\n",
    };
    size_t at = 0;
    for (const std::string &part : expected) {
        size_t found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\nin\n" << text;
        // The next search starts behind this match. That ties the expected (none) to the second
        // path, as it is looked for after the line that opens element 1.
        at = found + part.size();
    }
}

}  // namespace
