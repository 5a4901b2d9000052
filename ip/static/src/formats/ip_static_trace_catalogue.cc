// The trace catalogue of the route process, one row per message number.
// Generated once from the message list; edit rows here, keeping the
// numbers unique and in ascending order.
#include "ip_static_trace_catalogue.h"

#include <algorithm>
#include <vector>

namespace {

using choice = ip_static_trace_choice;
using conv = ip_static_trace_conv;
using form = ip_static_trace_form;

// Trace messages are kept here as data: a row names its forms, a form pairs a printf-style text
// with an array of conversions, and a conversion says what fills one % directive. The small
// builders from here to flag write those conversions, so that the tables stay readable and are
// settled at compile time. Rows are found by number through ip_static_trace_catalogue_find, and a
// conversion made by reason carries the list number that ip_static_trace_reason_text takes. This
// builder passes a slot on as it is, whether it holds a number or a text.
constexpr conv slot(uint8_t s)
{
    return {IP_STATIC_TRACE_CONV_SLOT, s, 0, 0, 0, nullptr, nullptr, 0};
}

// An address covers four slots in a row, starting at s, so the next value of the record is at s +
// 4. In m17 the address takes slots 0 to 3 and its prefix length is slot 4. The tables have no
// variant per address family, so the IPv4 build numbers its slots in the same way.
constexpr conv address(uint8_t s)
{
    return {IP_STATIC_TRACE_CONV_ADDRESS, s, 0, 0, 0, nullptr, nullptr, 0};
}

// The slot holds an interface handle, and the conversion stands for the name that belongs to it.
// m10 shows both uses of one slot: slot(0) gives the handle in hex and ifname(0) the name. Where
// the record already carries the name as text, as in m11, plain slot is used.
constexpr conv ifname(uint8_t s)
{
    return {IP_STATIC_TRACE_CONV_IFNAME, s, 0, 0, 0, nullptr, nullptr, 0};
}

// The slot holds an error code that is to be shown as its text. A message that wants the number
// too names the slot a second time, as m59 does with errtext(1) for the text and slot(1) for the
// hex value.
constexpr conv errtext(uint8_t s)
{
    return {IP_STATIC_TRACE_CONV_ERRTEXT, s, 0, 0, 0, nullptr, nullptr, 0};
}

// The list is the first argument but is stored after the slot, in the member where sum and
// difference keep their second slot. The value in the slot counts from 1 within the list: with
// reason(3, 5) and a 2 in slot 5, the text is "nhdb is stale".
constexpr conv reason(uint8_t list, uint8_t s)
{
    return {IP_STATIC_TRACE_CONV_REASON, s, list, 0, 0, nullptr, nullptr, 0};
}

// For a record that carries a count and a step instead of both counts. In m226, a 4 in slot 1 and
// a 1 in slot 2 give "from 4 to 5".
constexpr conv sum(uint8_t a, uint8_t b)
{
    return {IP_STATIC_TRACE_CONV_SUM, a, b, 0, 0, nullptr, nullptr, 0};
}

// The order of the arguments matters: b is the part taken away from a. m226 uses difference(1, 2),
// so a count of 4 and a step of 1 give 3.
constexpr conv difference(uint8_t a, uint8_t b)
{
    return {IP_STATIC_TRACE_CONV_DIFFERENCE, a, b, 0, 0, nullptr, nullptr, 0};
}

// Fills a %s with fixed words and depends on no slot; the 0 in the slot member is only a filler.
// It lets several forms keep one text and differ in a phrase, as the five forms of m101 do. The
// pointer is stored and not the characters, so t has to live as long as the catalogue, which a
// string literal does.
constexpr conv literal(const char *t)
{
    return {IP_STATIC_TRACE_CONV_LITERAL, 0, 0, 0, 0, t, nullptr, 0};
}

// Chooses words by value: the choices are matched against the slot, or against a few bits of it
// when shift and mask are given, and otherwise is the text for a value that no choice names. The
// default mask of 0 stands for the whole slot. The compiler deduces N from the array, so the
// stored count cannot disagree with it, but the count is kept in one byte and a table must
// therefore stay below 256 choices.
template <size_t N>
constexpr conv flag(uint8_t s, const choice (&c)[N], const char *otherwise, uint8_t shift = 0, uint64_t mask = 0)
{
    // The members are filled by position, so the order must be kept: kind, slot, second slot or
    // list, shift, mask, text, choices, number of choices. The text member holds the fallback
    // words here and the fixed words in literal.
    return {IP_STATIC_TRACE_CONV_FLAG, s, 0, shift, mask, otherwise, c, (uint8_t)N};
}

// List 1, for m59. A record holds the position of a text counted from 1, so position is meaning:
// add new texts at the end, and neither remove nor reorder any. The last entry follows this rule,
// an IM text that stands as value 34 behind the NOTIF texts instead of among the other IM texts.
// Value 16, for example, is "IM, IP Address query failed".
const char *const reason_r1[] = {
    "VTR, IF table vtr_c_notif_reg failed",
    "VTR, vtr_c_mdb_add_tbl_by_vr failed",
    "VTR, vtr_c_mdb_add_intf_tbl_all unicast failed",
    "VTR, vtr_c_mdb_add_intf_tbl_all multicast failed",
    "VTR, table vtr_c_mdb_init failed",
    "VTR, IF table vtr_c_mdb_init failed",
    "VTR, Table vtr_c_notif_reg failed",
    "VTR, Table vtr_c_notif_unreg failed",
    "VTR, IF Table vtr_c_notif_unreg failed",
    "VTR, Bind failed",
    "VTR, Client library init failed",
    "VTR, event conn created failed",
    "VTR, event conn notify failed",
    "VTR, event conn setretry failed",
    "VTR, event conn open failed",
    "IM, IP Address query failed",
    "IM, IP ARM address decode failed",
    "IM, Registration failed ",
    "IM, Unregistration failed ",
    "IM, Wildcard registration failed ",
    "IM, State query failed",
    "IM, Bind failed",
    "IM, Ctx to ConnID failed",
    "IM, Failed to specify callback",
    "IM, Failed to unbind",
    "IM, event conn create failed",
    "IM, event conn notify failed",
    "IM, event conn open failed",
    "IM, IP ARM TLV init failed",
    "NOTIF, Forward ref IDB init failed",
    "NOTIF, Failed to alloc memory for notify data",
    "NOTIF, Failed event send async",
    "NOTIF, Failed to alloc memory for req data",
    "IM, event setretry failed",
};
// List 2, for m77. "Failed rib_new_path" is there twice, as values 7 and 20, so the printed text
// does not tell the two apart and only the recorded value does. Dropping one of them would shift
// the meaning of the values behind it.
const char *const reason_r2[] = {
    "Failed ifdb_lookup_by_name",
    "Failed pri addr lookup",
    "TDB is already existed",
    "TDB does not exist",
    "Path exist",
    "Failed rib_old_path",
    "Failed rib_new_path",
    "Failed route_alloc",
    "Failed route_alloc_2",
    "Failed rt_insert",
    "Failed nhdb_path_add",
    "Failed ifdb_path_add",
    "Failed tedb_path_add",
    "Failed alloc_local_label",
    "Failed otdb_path_add",
    "Failed best_path_enqneue",
    "Failed path_alloc2",
    "Failed best_path_nq",
    "Failed colocation_list_aloc",
    "Failed rib_new_path",
    "Failed tdb lookup",
    "Failed ifdb lookup",
    "Failed tedb lookup",
    "Failed nhdb lookup",
    "Failed topology lookup",
    "Failed otdb lookup",
    "Failed path delete",
    "Failed to create TDB",
    "Failed ip_static_ifdb_idb_create",
    "Failed ip_static_tedb_create",
    "Failed ip_static_nhdb_create",
    "Failed ip_static_otdb_create",
    "Failed to insert path",
    "Failed to ptv_db path add",
    "Failed to lookup ptv_policy_name",
    "Failed to find color and endpoint",
};
// List 3, for m82, where the text completes "because %s"; that is why these are clauses in lower
// case. Value 1 is "table is deleted" and value 4 is "not resolved".
const char *const reason_r3[] = {
    "table is deleted",
    "nhdb is stale",
    "last path deleted",
    "not resolved",
};
const char *const reason_r4[] = {
    "stale",
    "not stale",
};
const char *const reason_r5[] = {
    "install path",
};
// List 6, for m102. It mixes failures with plain events: 9, 10 and 11 are the opening, an error
// and the closing of a connection. m102 shows slot 1 as an error text whichever reason is given,
// so a record for a plain event needs a code there as well.
const char *const reason_r6[] = {
    "VTR bind failed",
    "VTR init failed",
    "event_conn_create failed",
    "event_conn_open failed",
    "vtr_notify_handler called",
    "VTR handle is NULL",
    "VTR open handler called",
    "VTR producer bind failed",
    "connection open",
    "connection error",
    "connection close",
};
// List 7, for m174. The leading space in some texts is part of them and adds to the two spaces
// behind "LBLM:" in the message. Trimming it would change the output that a log search may match
// on.
const char *const reason_r7[] = {
    "Bind with LBLM Failed",
    "Failed app_reg2",
    "Failed send_recovery_complete",
    "Pulse code Invalid",
    " c_init failed",
    " conn_create failed",
    " conn_notify failed",
    " conn_open failed",
    " c_req_init failed",
    " c_req_send failed",
    " c_reply_item_get_cnt failed",
    " c_reply_item_next failed",
    "Failed Label free reply",
    "Recovery complete: Req init Failed",
    "Recovery complete: req_add_ctrl Failed",
    "Recovery complete: req_send Failed",
    "Recovery complete: reply_item_next Failed",
    " lblm local label alloc failed",
};
// List 8, for m178. These are progress reports, and m178 prints the reason alone, without an error
// code beside it.
const char *const reason_r8[] = {
    "Sending PULSE to flush LBLM buffer",
    "init_done with LBLM",
    " Processing replies from LBLM",
};

// The names give the place in the catalogue: m is the message, f the form within it and k the
// conversion within the form, so m0_f0_k1 has the choices for conversion 1 of form 0 of message 0.
// Keep to this when adding a message, as it shows which tables belong together.
constexpr choice m0_f0_k1[] = {{0, "Verify"}};
// The conversions stand in the order of the % directives in the text. Slot 1 holds 0 for a verify
// pass, and any other value reads "Apply".
constexpr conv m0_f0[] = {slot(0), flag(1, m0_f0_k1, "Apply"), slot(2)};
// A form is the text, its conversions, their number, and then a slot and a value that tell when
// the form is meant; -1 names no slot, so the form is not tied to a value. The number is written
// by hand and has to equal both the length of the array and the number of directives in the text,
// here three, so change all of them together.
constexpr form m0[] = {
    {"CFG: Tbl:0x%lx; %s: Start of batch, size %lu", m0_f0, 3, -1, 0u},
};
constexpr choice m1_f0_k1[] = {{0, "Verify"}};
constexpr conv m1_f0[] = {slot(0), flag(1, m1_f0_k1, "Apply"), slot(2)};
constexpr form m1[] = {
    {"CFG: Tbl:0x%lx; %s: End of batch, size %lu", m1_f0, 3, -1, 0u},
};
// A text without directives needs no conversions: the null pointer and the count of 0 belong
// together.
constexpr form m2[] = {
    {"CFG: Binding to Kestore for configuration data", nullptr, 0, -1, 0u},
};
constexpr form m3[] = {
    {"CFG: Registering for configuration events", nullptr, 0, -1, 0u},
};
constexpr form m4[] = {
    {"CFG: Completed configuration scan", nullptr, 0, -1, 0u},
};
constexpr form m5[] = {
    {"DPX: Binding to Kestore", nullptr, 0, -1, 0u},
};
constexpr form m6[] = {
    {"DPX: Registering for events", nullptr, 0, -1, 0u},
};
constexpr form m7[] = {
    {"DPX: Listing DPX root", nullptr, 0, -1, 0u},
};
constexpr conv m8_f0[] = {slot(0)};
constexpr form m8[] = {
    {"DPX: Tbl:0x%lx; Listing DPX root", m8_f0, 1, -1, 0u},
};
// Slot 0 is read for the name and slot 1 for the number, so a record of this message has to fill
// both. In m10 below, one slot serves both purposes.
constexpr conv m9_f0[] = {ifname(0), slot(1)};
constexpr form m9[] = {
    {"IFDB: Interface handle for %s is 0x%lx", m9_f0, 2, -1, 0u},
};
// A slot may be used more than once: the handle in slot 0 is printed in hex first and then as the
// interface name.
constexpr conv m10_f0[] = {slot(0), ifname(0)};
constexpr form m10[] = {
    {"IFDB: Removing Interface handle 0x%lx for %s", m10_f0, 2, -1, 0u},
};
// slot and not ifname, since this record carries the name as text. m12 below has the same kind of
// text but starts from a handle, so the two records cannot be filled alike.
constexpr conv m11_f0[] = {slot(0)};
constexpr form m11[] = {
    {"IFDB: Creating idb for %s", m11_f0, 1, -1, 0u},
};
constexpr conv m12_f0[] = {ifname(0)};
constexpr form m12[] = {
    {"IFDB: Deleting idb for %s", m12_f0, 1, -1, 0u},
};
constexpr conv m13_f0[] = {slot(0)};
constexpr form m13[] = {
    {"IFDB: Interface UP - 0x%lx", m13_f0, 1, -1, 0u},
};
constexpr conv m14_f0[] = {slot(0)};
constexpr form m14[] = {
    {"IFDB: Interface DOWN - 0x%lx", m14_f0, 1, -1, 0u},
};
constexpr form m15[] = {
    {"IFDB: Initializing", nullptr, 0, -1, 0u},
};
constexpr choice m16_f0_k0[] = {{0, "Interface"}};
// Slot 0 tells what kind of item was asked for, 0 being an interface, and slot 1 has the item's
// name as text.
constexpr conv m16_f0[] = {flag(0, m16_f0_k0, "Object"), slot(1)};
constexpr form m16[] = {
    {"DPX: Get %s %s", m16_f0, 2, -1, 0u},
};
constexpr choice m17_f0_k2[] = {{0, "deleted"}};
// The address covers slots 0 to 3, so the prefix length is slot 4 and the flag slot 5. In the
// flag, 0 is the removal and any other value the creation.
constexpr conv m17_f0[] = {address(0), slot(4), flag(5, m17_f0_k2, "created")};
constexpr form m17[] = {
    {"IFDB: Interface address %s/%lu %s", m17_f0, 3, -1, 0u},
};
constexpr conv m18_f0[] = {address(0), slot(4)};
constexpr form m18[] = {
    {"IFDB: Interface address %s/%lu covers the below next-hop", m18_f0, 2, -1, 0u},
};
// Slot 1 of this record is printed by neither form; it only tells whether a primary address was
// found. The address in slots 2 to 5 and its length in slot 6 are used by the second form alone.
constexpr conv m19_f0[] = {slot(0)};
constexpr conv m19_f1[] = {address(2), slot(6), slot(0)};
// The special case stands before the general one: 0 in slot 1 means that no address was found, and
// the form with -1 is for the rest. Keep a form with -1 last, since it fits any record and would
// hide a form placed behind it.
constexpr form m19[] = {
    {"IFDB: Primary address not found for interface %s", m19_f0, 1, 1, 0u},
    {"IFDB: Primary address is %s/%lu for interface %s", m19_f1, 3, -1, 0u},
};
// Both known roles are named and 0 is not among them, so a role that is not set, or one added
// later, shows as "UNKNOWN" and does not pass for a standby node.
constexpr choice m24_f0_k0[] = {{1, "ACTIVE"}, {2, "STANDBY"}};
constexpr choice m24_f0_k1[] = {{1, "ACTIVE"}, {2, "STANDBY"}};
constexpr conv m24_f0[] = {flag(0, m24_f0_k0, "UNKNOWN"), flag(1, m24_f0_k1, "UNKNOWN")};
constexpr form m24[] = {
    {"MAIN: Received node role change notification - was %s, now %s", m24_f0, 2, -1, 0u},
};
constexpr form m25[] = {
    {"MAIN: Process is available: Informing System Manager", nullptr, 0, -1, 0u},
};
constexpr choice m26_f0_k0[] = {{0, "Process"}};
constexpr conv m26_f0[] = {flag(0, m26_f0_k0, "System")};
constexpr form m26[] = {
    {"MAIN: Beginning %s Manager Initialization", m26_f0, 1, -1, 0u},
};
constexpr form m27[] = {
    {"MAIN: Process is ready: Informing System Manager", nullptr, 0, -1, 0u},
};
constexpr form m28[] = {
    {"MAIN: Entering event loop", nullptr, 0, -1, 0u},
};
constexpr choice m29_f0_k2[] = {{0, "ORVO"}};
// The flag is in slot 5 and not in slot 2, because the address that starts at slot 1 reaches up to
// slot 4.
constexpr conv m29_f0[] = {slot(0), address(1), flag(5, m29_f0_k2, "RIB")};
constexpr form m29[] = {
    {"NHDB: Tbl:0x%lx; Next-hop %s now unresolved by %s", m29_f0, 3, -1, 0u},
};
constexpr choice m30_f0_k3[] = {{0, "ORVO"}};
// The handle the next hop resolved to takes slot 5 here, which moves the flag for the source to
// slot 6. m29 has that flag in slot 5, so the two messages need records of different shape.
constexpr conv m30_f0[] = {slot(0), address(1), slot(5), flag(6, m30_f0_k3, "RIB")};
constexpr form m30[] = {
    {"NHDB: Tbl:0x%lx; Next-hop %s now resolved to 0x%lx by %s", m30_f0, 4, -1, 0u},
};
constexpr conv m31_f0[] = {slot(0)};
constexpr form m31[] = {
    {"NHDB: Tbl:0x%lx; Resetting next-hops tree", m31_f0, 1, -1, 0u},
};
constexpr conv m32_f0[] = {slot(0)};
constexpr form m32[] = {
    {"NHDB: Tbl:0x%lx; Initializing next-hops tree", m32_f0, 1, -1, 0u},
};
constexpr form m33[] = {
    {"NHDB: Global Initialization", nullptr, 0, -1, 0u},
};
constexpr conv m34_f0[] = {slot(0), address(1)};
constexpr form m34[] = {
    {"DPX: Tbl:0x%lx; Get next-hop %s", m34_f0, 2, -1, 0u},
};
constexpr conv m35_f0[] = {slot(0)};
constexpr form m35[] = {
    {"DPX: Tbl:0x%lx; Datalisting next-hops", m35_f0, 1, -1, 0u},
};
// Four directives, but seven slots: the table id in 0, the address in 1 to 4, the prefix length in
// 5 and the distance in 6.
constexpr conv m36_f0[] = {slot(0), address(1), slot(5), slot(6)};
constexpr form m36[] = {
    {"RIB: Tbl:0x%lx; Starting route %s/%lu; Dist:%lu", m36_f0, 4, -1, 0u},
};
constexpr choice m37_f0_k1[] = {{0, "Adding"}};
// The next hop is plain slot(2), so it has to be recorded as finished text. It then takes one slot
// where an address would take four, and the six values run from slot 0 to slot 5 without a gap.
constexpr conv m37_f0[] = {slot(0), flag(1, m37_f0_k1, "Deleting"), slot(2), slot(3), slot(4), slot(5)};
constexpr form m37[] = {
    {"RIB: Tbl:0x%lx;     %s path; NH %s; If:0x%lx; Flags:0x%lx; (Dist:%lu)", m37_f0, 6, -1, 0u},
};
constexpr choice m38_f0_k0[] = {{0, "not Resolved"}};
// The third value is labelled ifh and printed in hex as a bare number, while the means of
// resolution in slot 1 is a text.
constexpr conv m38_f0[] = {flag(0, m38_f0_k0, "Resolved"), slot(1), slot(2)};
constexpr form m38[] = {
    {"RIB: Path is %s. Resolution tried via %s. ifh = 0x%lx", m38_f0, 3, -1, 0u},
};
constexpr conv m39_f0[] = {slot(0), address(1), slot(5)};
constexpr form m39[] = {
    {"RIB: Tbl:0x%lx; Prefix %s/%lu cleared - re-installing", m39_f0, 3, -1, 0u},
};
// The protocol name in slot 2 is printed by a plain %s, and its length in slot 3 is printed as a
// number beside it. The length does not bound the text, so the name has to be terminated.
constexpr conv m40_f0[] = {slot(0), slot(1), slot(2), slot(3)};
constexpr form m40[] = {
    {"RIB: Tbl:0x%lx; Interface 0x%lx, proto='%s', proto_name_len=%lu received nfn for below next hop", m40_f0, 4, -1, 0u},
};
constexpr form m41[] = {
    {"RIB: Received event notification pulse from RIB", nullptr, 0, -1, 0u},
};
constexpr form m42[] = {
    {"RIB: Connecting", nullptr, 0, -1, 0u},
};
constexpr conv m43_f0[] = {slot(0)};
constexpr form m43[] = {
    {"RIB: Connection result 0x%lx", m43_f0, 1, -1, 0u},
};
constexpr conv m44_f0[] = {slot(0)};
constexpr form m44[] = {
    {"RIB: Tbl:0x%lx; Batch buffer full", m44_f0, 1, -1, 0u},
};
constexpr conv m45_f0[] = {slot(0)};
constexpr form m45[] = {
    {"RIB: Tbl:0x%lx; Sending batch to RIB", m45_f0, 1, -1, 0u},
};
constexpr choice m46_f0_k2[] = {{0, " (Deferred due to missing RIB connection)"}};
// The flag adds a whole clause or nothing at all. The clause brings its own leading space, which
// is why the text has none before its last %s; with any value but 0 the message ends right after
// "complete".
constexpr conv m46_f0[] = {slot(0), slot(1), flag(2, m46_f0_k2, "")};
constexpr form m46[] = {
    {"RIB: Tbl:0x%lx; %s batch processing complete%s", m46_f0, 3, -1, 0u},
};
constexpr choice m47_f0_k1[] = {{0, "Unregistering"}};
constexpr choice m47_f0_k3[] = {{0, " (Deferred due to missing RIB connection)"}};
// Two separate flags stand around an address in slots 2 to 5. With 0 in slot 1 and 0 in slot 6 the
// message reads "Unregistering for next-hop notification on", then the address, then the note that
// the request is deferred. With 1 in both it says "Registering" and has no note.
constexpr conv m47_f0[] = {slot(0), flag(1, m47_f0_k1, "Registering"), address(2), flag(6, m47_f0_k3, "")};
constexpr form m47[] = {
    {"RIB: Tbl:0x%lx; %s for next-hop notification on %s%s", m47_f0, 4, -1, 0u},
};
constexpr choice m48_f0_k1[] = {{0, " (Deferred due to missing RIB connection)"}};
constexpr conv m48_f0[] = {slot(0), flag(1, m48_f0_k1, "")};
constexpr form m48[] = {
    {"RIB: Tbl:0x%lx; Initializing RIB data%s", m48_f0, 2, -1, 0u},
};
constexpr conv m49_f0[] = {slot(0)};
constexpr form m49[] = {
    {"TDB: Tbl:0x%lx; Creating table", m49_f0, 1, -1, 0u},
};
constexpr conv m50_f0[] = {slot(0)};
constexpr form m50[] = {
    {"TDB: Tbl:0x%lx; Deleting table", m50_f0, 1, -1, 0u},
};
constexpr form m51[] = {
    {"TDB: Initializing table tree", nullptr, 0, -1, 0u},
};
constexpr form m52[] = {
    {"DPX: Listing tables", nullptr, 0, -1, 0u},
};
constexpr conv m53_f0[] = {slot(0)};
constexpr form m53[] = {
    {"TPLGY: Tbl:0x%lx; Initializing topology tree", m53_f0, 1, -1, 0u},
};
constexpr form m54[] = {
    {"TPLGY: Global Initialization", nullptr, 0, -1, 0u},
};
constexpr conv m55_f0[] = {slot(0), address(1), slot(5)};
constexpr form m55[] = {
    {"DPX: Tbl:0x%lx; Get route %s/%lu", m55_f0, 3, -1, 0u},
};
constexpr conv m56_f0[] = {slot(0)};
constexpr form m56[] = {
    {"DPX: Tbl:0x%lx; Datalisting routes", m56_f0, 1, -1, 0u},
};
constexpr conv m57_f0[] = {slot(0)};
constexpr form m57[] = {
    {"RIB: Tbl:0x%lx; Table converged", m57_f0, 1, -1, 0u},
};
constexpr choice m58_f0_k0[] = {{0, "Delete"}};
// Slot 1 is the new maximum and slot 2 the one it replaces. Only the leading word depends on slot
// 0, so a deletion prints both numbers too.
constexpr conv m58_f0[] = {flag(0, m58_f0_k0, "Set"), slot(1), slot(2)};
constexpr form m58[] = {
    {"CFG: Apply: %s: maximum value: New:%lu (Previous:%lu)", m58_f0, 3, -1, 0u},
};
// Three directives are filled from two slots: slot 0 picks the reason, and slot 1 gives the error
// both as text and in hex. The raw code thus stays in the trace even if its text says little.
constexpr conv m59_f0[] = {reason(1, 0), errtext(1), slot(1)};
constexpr form m59[] = {
    {" %s Error:%s(0x%lx)", m59_f0, 3, -1, 0u},
};
constexpr conv m60_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m60[] = {
    {"ORVO: %s: event: 0x%lx, attribute:0x%lx", m60_f0, 3, -1, 0u},
};
constexpr conv m61_f0[] = {slot(0), slot(1)};
constexpr form m61[] = {
    {"RIB: Tbl:0x%lx; Failed send buffer, buffer_res: 0x%lx", m61_f0, 2, -1, 0u},
};
constexpr choice m62_f0_k1[] = {{0, " (Deferred due to missing RIB connection)"}};
// As in m46, 0 means that there is no RIB connection and the note about the delay is added.
constexpr conv m62_f0[] = {slot(0), flag(1, m62_f0_k1, "")};
constexpr form m62[] = {
    {"RIB: Tbl:0x%lx; Sending update_complete%s", m62_f0, 2, -1, 0u},
};
constexpr conv m63_f0[] = {slot(0)};
constexpr form m63[] = {
    {"RIB: Tbl:0x%lx; Update complete timeout timer fired", m63_f0, 1, -1, 0u},
};
constexpr conv m64_f0[] = {slot(0)};
constexpr form m64[] = {
    {"RIB: Tbl:0x%lx; Failed ip_static_rib_topology_walk", m64_f0, 1, -1, 0u},
};
constexpr conv m65_f0[] = {slot(0)};
constexpr form m65[] = {
    {"RIB: Tbl:0x%lx; Failed ip_static_nhdb_rib_reconnect", m65_f0, 1, -1, 0u},
};
constexpr conv m66_f0[] = {slot(0), slot(1)};
constexpr form m66[] = {
    {"RIB: Tbl:0x%lx; Failed to send path, result:0x%lx", m66_f0, 2, -1, 0u},
};
constexpr choice m67_f0_k1[] = {{0, " (Deferred due to missing RIB connection)"}};
constexpr conv m67_f0[] = {slot(0), flag(1, m67_f0_k1, "")};
constexpr form m67[] = {
    {"RIB: Tbl:0x%lx; Destroying RIB data%s", m67_f0, 2, -1, 0u},
};
constexpr form m69[] = {
    {"ORVO: Init", nullptr, 0, -1, 0u},
};
constexpr conv m70_f0[] = {slot(0)};
constexpr form m70[] = {
    {"RIB: Rx BATCH_BUFFER_FAILURE for Tbl:0x%lx", m70_f0, 1, -1, 0u},
};
constexpr conv m71_f0[] = {slot(0), slot(1)};
constexpr form m71[] = {
    {"RIB: Rx bad error code for Tbl:0x%lx Error:0x%lx", m71_f0, 2, -1, 0u},
};
constexpr conv m72_f0[] = {slot(0)};
constexpr form m72[] = {
    {"RIB: Rx  BATCH_LIMIT_REACHED for Tbl:0x%lx", m72_f0, 1, -1, 0u},
};
constexpr conv m73_f0[] = {slot(0)};
constexpr form m73[] = {
    {"RIB: Rx  BATCH_TABLE_NOT_CREATED for Tbl:0x%lx", m73_f0, 1, -1, 0u},
};
// The interface is recorded by name, as text in slot 0, so this message does not depend on a
// handle that can still be turned into a name. The tag in slot 5 is printed in decimal, unlike the
// four hex values before it.
constexpr conv m74_f0[] = {slot(0), slot(1), slot(2), slot(3), slot(4), slot(5)};
constexpr form m74[] = {
    {"ORVO: Rx interface notification for if = %s Tbl = 0x%lx if handle = 0x%lx event = 0x%lx attribute = 0x%lx route_tag=%lu", m74_f0, 6, -1, 0u},
};
constexpr choice m75_f0_k0[] = {{0, "Unregister"}};
constexpr conv m75_f0[] = {flag(0, m75_f0_k0, "Register"), slot(1), slot(2)};
constexpr form m75[] = {
    {"IM/VTR: %s request for interface %s with tableid %lx ", m75_f0, 3, -1, 0u},
};
// Here slot 0 is a handle, though the text says "if = %s" much as m74 does; putting a text pointer
// into this record would be wrong.
constexpr conv m76_f0[] = {ifname(0), slot(1), slot(2)};
constexpr form m76[] = {
    {"ORVO: Reconnect helper, if = %s  res = 0x%lx register = 0x%lx", m76_f0, 3, -1, 0u},
};
// The same two values as in m59, but with the code ahead of its text, and the reason comes from
// list 2.
constexpr conv m77_f0[] = {reason(2, 0), slot(1), errtext(1)};
constexpr form m77[] = {
    {"TOPO: %s 0x%lx %s", m77_f0, 3, -1, 0u},
};
constexpr choice m78_f0_k1[] = {{1, "Apply"}};
constexpr choice m78_f0_k2[] = {{1, "create"}, {2, "delete"}};
// Slot 6 packs two answers: bit 0 tells an apply from a verify, and the two bits above it tell the
// operation. A 3 gives 3 & 1 = 1, "Apply", and (3 >> 1) & 3 = 1, "create"; a 4 gives 0, "Verify",
// and 2, "delete". Operation 0 or 3 reads "change". The address comes first in the record, so the
// table id is slot 5 although the text prints it first.
constexpr conv m78_f0[] = {
    slot(5),
    flag(6, m78_f0_k1, "Verify", 0, 1),
    flag(6, m78_f0_k2, "change", 1, 3),
    address(0),
    slot(4),
};
constexpr form m78[] = {
    {"CFG: Tbl:0x%lx; %s %s route %s/%lu", m78_f0, 5, -1, 0u},
};
// Here the table itself is unknown. m80 below has the same slots for the case that the table
// exists but the prefix is not found in it.
constexpr conv m79_f0[] = {slot(0), address(1)};
constexpr form m79[] = {
    {"RIB: Rx. nexthop notification for unknown Tbl:0x%lx prefix %s", m79_f0, 2, -1, 0u},
};
constexpr conv m80_f0[] = {slot(0), address(1)};
constexpr form m80[] = {
    {"RIB: Tbl: 0x%lx Rx. nexthop notification for unknown prefix %s", m80_f0, 2, -1, 0u},
};
constexpr choice m81_f0_k3[] = {{0, "does not contain"}};
// The prefix length is slot 5, behind the four slots of the address, and slot 6 tells whether the
// path holds only an IP address; a 0 there reads "does not contain".
constexpr conv m81_f0[] = {slot(0), address(1), slot(5), flag(6, m81_f0_k3, "contains")};
constexpr form m81[] = {
    {"NHDB: Tbl: 0x%lx BFD enable on prefix: %s/%ld, path %s only ip for below next-hop", m81_f0, 4, -1, 0u},
};
// The reason is in slot 5 because the next hop covers slots 1 to 4. A 3 there ends the message
// with "because last path deleted".
constexpr conv m82_f0[] = {slot(0), address(1), reason(3, 5)};
constexpr form m82[] = {
    {"NHDB: Tbl: 0x%lx Terminate BFD session for nexthop:%s because %s", m82_f0, 3, -1, 0u},
};
constexpr conv m83_f0[] = {slot(0), address(1), slot(5)};
constexpr form m83[] = {
    {"NHDB: Tbl: 0x%lx Create BFD session for nexthop: %s ifh=0x%lx", m83_f0, 3, -1, 0u},
};
constexpr conv m84_f0[] = {slot(0), address(1)};
constexpr form m84[] = {
    {"NHDB: Tbl: 0x%lx Change BFD session attribute for nexthop:%s", m84_f0, 2, -1, 0u},
};
constexpr conv m85_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m85[] = {
    {"ORVO: Tbl:0x%lx Rx. vrf notification for vrf:%s event:0x%lx", m85_f0, 3, -1, 0u},
};
constexpr conv m86_f0[] = {slot(0), slot(1)};
constexpr form m86[] = {
    {"ORVO: Rx. Tbl:0x%lx for vrf:%s", m86_f0, 2, -1, 0u},
};
constexpr choice m87_f0_k0[] = {{1, "Active"}};
constexpr choice m87_f0_k1[] = {{1, "Active"}};
// Only 1 is named for either state, so every other value reads "Stand-by", a value that is no
// known state included. m24 keeps such values apart as "UNKNOWN", and m88 is a separate message
// for an unknown state.
constexpr conv m87_f0[] = {flag(0, m87_f0_k0, "Stand-by"), flag(1, m87_f0_k1, "Stand-by")};
constexpr form m87[] = {
    {"MAIN: Node state changed from %s to %s", m87_f0, 2, -1, 0u},
};
constexpr form m88[] = {
    {"MAIN: Unknown node redundancy state", nullptr, 0, -1, 0u},
};
constexpr conv m89_f0[] = {slot(0), slot(1), slot(2), slot(3)};
constexpr form m89[] = {
    {"RIB: Rx. Table Event for Tbl:0x%lx for event:%lu rib table state: 0x%lx, table state: %s", m89_f0, 4, -1, 0u},
};
constexpr conv m90_f0[] = {slot(0), slot(1), slot(2), slot(3), slot(4)};
constexpr form m90[] = {
    {"ORVO: Done processing IF notification for if = %s Tbl = 0x%lx if handle = 0x%lx event = 0x%lx attribute = 0x%lx", m90_f0, 5, -1, 0u},
};
constexpr conv m91_f0[] = {slot(0), slot(1)};
constexpr form m91[] = {
    {"%s %s", m91_f0, 2, -1, 0u},
};
// The same layout as m82: table id, address in slots 1 to 4, reason in slot 5. That reason counts
// from 1, so a plain 0 or 1 flag must not be stored there.
constexpr conv m92_f0[] = {slot(0), address(1), reason(4, 5)};
constexpr form m92[] = {
    {"NHDB: Tbl: 0x%lx Marking nexthop:%s as %s", m92_f0, 3, -1, 0u},
};
constexpr conv m93_f0[] = {slot(0)};
constexpr form m93[] = {
    {"NHDB: Tbl:0x%lx; Sweeping next-hops tree", m93_f0, 1, -1, 0u},
};
constexpr conv m94_f0[] = {slot(0)};
constexpr form m94[] = {
    {"RIB: Tbl:0x%lx; Done Sending batch to RIB", m94_f0, 1, -1, 0u},
};
// The last two slots hold texts and not truth values. They complete "buffer = %s empty" and "state
// = %s full", so an empty text or a word for "not" fits there, and a number does not.
constexpr conv m95_f0[] = {slot(0), slot(1), slot(2), slot(3), slot(4), slot(5), slot(6)};
constexpr form m95[] = {
    {"#overflow route  = %ld, #routes = %ld,#tables  = %ld, path adds = %ld path delete = %ld buffer = %s empty, state = %s full", m95_f0, 7, -1, 0u},
};
constexpr conv m96_f0[] = {slot(0), errtext(1)};
constexpr form m96[] = {
    {"Table insert 0x%lx %s", m96_f0, 2, -1, 0u},
};
constexpr conv m97_f0[] = {slot(0), slot(1)};
constexpr form m97[] = {
    {"Path status changed. ifhandle = 0x%lx - path status is 0x%lx ", m97_f0, 2, -1, 0u},
};
constexpr conv m98_f0[] = {slot(0), reason(5, 1)};
constexpr form m98[] = {
    {"value = 0x%lx %s ", m98_f0, 2, -1, 0u},
};
// The prefix and the next hop are recorded as finished texts in slots 2 and 4. That keeps the
// record at seven slots; as address conversions the two would take eight slots by themselves.
constexpr conv m99_f0[] = {slot(0), slot(1), slot(2), slot(3), slot(4), slot(5), slot(6)};
constexpr form m99[] = {
    {"TOPO, %s: Tbl 0x%lx: prefix/len: %s/%ld nexthop: %s if_handle: 0x%lx Nh Tbl: 0x%lx", m99_f0, 7, -1, 0u},
};
// Both forms print the step named in slot 0 and differ only by slot 1. A 0 there adds that the
// table descriptor was not found; any other value leaves the step name alone.
constexpr conv m100_f0[] = {slot(0)};
constexpr conv m100_f1[] = {slot(0)};
constexpr form m100[] = {
    {"TOPO, %s: Failed to find tdb to find path", m100_f0, 1, 1, 0u},
    {"TOPO, %s", m100_f1, 1, -1, 0u},
};
// The five forms share one text and fill its first %s with fixed words, so the record needs only
// the small number in slot 0 and no text pointer.
constexpr conv m101_f0[] = {literal("Static binds to VTR"), slot(1), slot(2)};
constexpr conv m101_f1[] = {literal("vtr_p_lib_init"), slot(1), slot(2)};
constexpr conv m101_f2[] = {literal("vtr_c_lib_init"), slot(1), slot(2)};
constexpr conv m101_f3[] = {literal("process binds to VTR"), slot(1), slot(2)};
constexpr conv m101_f4[] = {literal("process binds to producer VTR"), slot(1), slot(2)};
// Slot 0 selects the form and is not printed. Each form is tied to a value, 0 to 4, and none has
// -1, so a record with 5 in slot 0 has no form that fits. A new step needs a form here and a
// higher form count in the catalogue row.
constexpr form m101[] = {
    {"VTR, ip_static_vtr_connected %s vtr_conn = %ld vtr handle 0x%lx", m101_f0, 3, 0, 0u},
    {"VTR, ip_static_vtr_connected %s vtr_conn = %ld vtr handle 0x%lx", m101_f1, 3, 0, 1u},
    {"VTR, ip_static_vtr_connected %s vtr_conn = %ld vtr handle 0x%lx", m101_f2, 3, 0, 2u},
    {"VTR, ip_static_vtr_connected %s vtr_conn = %ld vtr handle 0x%lx", m101_f3, 3, 0, 3u},
    {"VTR, ip_static_vtr_connected %s vtr_conn = %ld vtr handle 0x%lx", m101_f4, 3, 0, 4u},
};
// Slot 0 is the reason from list 6 and slot 1 an error code. The code is given only as text, so
// unlike m59 the number itself is not in the output.
constexpr conv m102_f0[] = {reason(6, 0), errtext(1)};
constexpr form m102[] = {
    {"VTR, %s %s", m102_f0, 2, -1, 0u},
};
constexpr conv m103_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m103[] = {
    {"VTR, Sending TDL to VTR table = 0x%lx op = %ld num_tables =%ld", m103_f0, 3, -1, 0u},
};
constexpr form m104[] = {
    {"MAIN: Cleaning up DPX Registrations", nullptr, 0, -1, 0u},
};
constexpr choice m105_f0_k0[] = {{0, "not resolved"}};
constexpr conv m105_f0[] = {flag(0, m105_f0_k0, "resolved")};
constexpr form m105[] = {
    {"RIB: path is %s", m105_f0, 1, -1, 0u},
};
constexpr conv m112_f0[] = {errtext(0)};
constexpr form m112[] = {
    {"RIB: Flush Buffer Failed: %s", m112_f0, 1, -1, 0u},
};
// The address starts at slot 2 here and not at slot 1, because the session state comes first. It
// covers slots 2 to 5, and the interface handle follows in slot 6.
constexpr conv m113_f0[] = {slot(0), slot(1), address(2), slot(6)};
constexpr form m113[] = {
    {"NHDB: Rcvd bfd nfn: Tbl=0x%lx, state=%lu, next_hop=%s, ifh=0x%lx", m113_f0, 4, -1, 0u},
};
constexpr conv m114_f0[] = {slot(0), errtext(1)};
constexpr form m114[] = {
    {"MAIN: nhdb bfd bind, bind_flags:0x%lx, status:%s", m114_f0, 2, -1, 0u},
};
constexpr choice m115_f0_k0[] = {{0, "hdl create"}};
// Slot 0 tells which of two steps failed, 0 for the creation of the handle and any other value for
// the connect, and slot 1 says why.
constexpr conv m115_f0[] = {flag(0, m115_f0_k0, "connect"), errtext(1)};
constexpr form m115[] = {
    {"MAIN: PM %s failed, error: %s", m115_f0, 2, -1, 0u},
};
constexpr choice m116_f0_k0[] = {{0, "connect"}, {1, "disconnect"}};
// "error" is the fallback and has no value of its own: anything but 0 for a connect and 1 for a
// disconnect is reported as an error callback.
constexpr conv m116_f0[] = {flag(0, m116_f0_k0, "error"), errtext(1), slot(2)};
constexpr form m116[] = {
    {"MAIN: PM %s cb status:%s, context:0x%lx", m116_f0, 3, -1, 0u},
};
constexpr choice m117_f0_k0[] = {{0, "send proc ready"}};
constexpr conv m117_f0[] = {flag(0, m117_f0_k0, "register"), errtext(1)};
constexpr form m117[] = {
    {"MAIN: PM %s failed, error: %s", m117_f0, 2, -1, 0u},
};
constexpr choice m118_f0_k0[] = {{0, "No"}};
constexpr conv m118_f0[] = {flag(0, m118_f0_k0, "Invalid")};
constexpr form m118[] = {
    {"MAIN: PM notify cb failed, %s reg_type", m118_f0, 1, -1, 0u},
};
constexpr conv m119_f0[] = {slot(0), slot(1)};
constexpr form m119[] = {
    {"NG: PM notify cb, currnet_role:%lu, old_role:%lu", m119_f0, 2, -1, 0u},
};
constexpr choice m120_f0_k0[] = {{0, "register"}};
constexpr conv m120_f0[] = {flag(0, m120_f0_k0, "register cb"), errtext(1)};
constexpr form m120[] = {
    {"NG: cfgmgr %s status: %s", m120_f0, 2, -1, 0u},
};
constexpr conv m121_f0[] = {errtext(0)};
constexpr form m121[] = {
    {"NG: Rcvd cfgmgr EOC, status: %s", m121_f0, 1, -1, 0u},
};
constexpr choice m122_f0_k0[] = {{0, "go active"}};
// Slot 0 tells the step, 0 for going active and any other value for the end of the replay. The
// status is given as text only, while the flags in slot 2 are kept in hex.
constexpr conv m122_f0[] = {flag(0, m122_f0_k0, "end of replay"), errtext(1), slot(2)};
constexpr form m122[] = {
    {"NHDB: bfd %s status: %s, flags:0x%lx", m122_f0, 3, -1, 0u},
};
constexpr conv m123_f0[] = {slot(0), slot(1)};
constexpr form m123[] = {
    {"NHDB: Rcvd bfd role change event, our_bind_flag:0x%lx, rcvd_flag:0x%lx", m123_f0, 2, -1, 0u},
};
constexpr conv m124_f0[] = {errtext(0), slot(1)};
constexpr form m124[] = {
    {"NHDB: bfd reconnect and bind status:%s, bind_flags=0x%lx", m124_f0, 2, -1, 0u},
};
constexpr conv m125_f0[] = {address(0), slot(4)};
constexpr form m125[] = {
    {"ORVO: Ignoring sec addr delete event for Pri_addr=%s/%ld, and below secondary address", m125_f0, 2, -1, 0u},
};
constexpr conv m126_f0[] = {slot(0), slot(1), slot(2)};
// Destination and next hop are finished texts in slots 0 and 2, with the prefix length between
// them in slot 1; no address conversion is involved.
constexpr form m126[] = {
    {"RIB: Passing NULL ifhandle to RIB to withdraw. Dest = %s/%lu,Nh=%s", m126_f0, 3, -1, 0u},
};
constexpr conv m128_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m128[] = {
    {"OTDB: object = %s, new_state = 0x%lx, previous_state = 0x%lx,", m128_f0, 3, -1, 0u},
};
constexpr form m129[] = {
    {"OTDB: Global Initialization", nullptr, 0, -1, 0u},
};
constexpr conv m130_f0[] = {slot(0), errtext(1)};
constexpr form m130[] = {
    {"OTDB: Object lookup error for object : %s, Error :%s", m130_f0, 2, -1, 0u},
};
constexpr conv m131_f0[] = {errtext(0)};
constexpr form m131[] = {
    {"OTDB: ot_unregistration failed, Error :%s", m131_f0, 1, -1, 0u},
};
// m167 has the same four values in the same order for an explicit path: name, reference count,
// flags, state. It prints the count with %ld where this text has %lu.
constexpr conv m132_f0[] = {slot(0), slot(1), slot(2), slot(3)};
constexpr form m132[] = {
    {"OTDB: object = %s, ref count = %lu, object flags = 0x%lx, state = 0x%lx", m132_f0, 4, -1, 0u},
};
constexpr form m148[] = {
    {"OT : Object tracking SOD received.", nullptr, 0, -1, 0u},
};
constexpr conv m149_f0[] = {errtext(0)};
constexpr form m149[] = {
    {"OT : ip_static_ot_event_callback Error : %s", m149_f0, 1, -1, 0u},
};
constexpr conv m150_f0[] = {slot(0)};
constexpr form m150[] = {
    {"OT : Skipping registration for object : %s, reason - already registered with IP STATIC", m150_f0, 1, -1, 0u},
};
constexpr form m151[] = {
    {"OT: Init", nullptr, 0, -1, 0u},
};
constexpr conv m152_f0[] = {slot(0)};
constexpr form m152[] = {
    {"OT: Processed bulk notifications of %lu objects successfully", m152_f0, 1, -1, 0u},
};
constexpr form m153[] = {
    {"OT: Failed to get first object", nullptr, 0, -1, 0u},
};
constexpr conv m154_f0[] = {slot(0), errtext(1)};
constexpr form m154[] = {
    {"OT : Registration failed for object %s with error %s", m154_f0, 2, -1, 0u},
};
constexpr choice m155_f0_k0[] = {{0, "Registraion"}};
constexpr choice m155_f0_k1[] = {{0, "Success"}};
// Slot 1 reads 0 as "Success" and everything else as "Failed", so a result code can be stored
// there as it is. The code does not show up in the message, though; m154 is the one that prints
// the error of a registration.
constexpr conv m155_f0[] = {flag(0, m155_f0_k0, "Un-registration"), flag(1, m155_f0_k1, "Failed")};
constexpr form m155[] = {
    {"OT : %s %s ", m155_f0, 2, -1, 0u},
};
constexpr conv m156_f0[] = {slot(0)};
constexpr form m156[] = {
    {"OT : Un-registering object: %s ", m156_f0, 1, -1, 0u},
};
constexpr conv m157_f0[] = {slot(0)};
constexpr form m157[] = {
    {"OT : Failed to get otdb for object : %s ", m157_f0, 1, -1, 0u},
};
constexpr choice m158_f0_k1[] = {{0, "NULL"}};
// Slot 1 is only tested for 0, so a handle can be recorded directly: the message says whether it
// is NULL and does not print its value.
constexpr conv m158_f0[] = {slot(0), flag(1, m158_f0_k1, "valid")};
constexpr form m158[] = {
    {"OT : Connection result 0x%lxand conn handle is %s ", m158_f0, 2, -1, 0u},
};
constexpr form m159[] = {
    {"OT : ot_reconnect_timer fired", nullptr, 0, -1, 0u},
};
// The next hop is a text in slot 1, so the count follows at once in slot 2 and not four slots
// further on.
constexpr conv m160_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m160[] = {
    {"NHDB : Tbl = 0x%lx, Next_hop %s is covered by %ld ip-addresses", m160_f0, 3, -1, 0u},
};
constexpr conv m161_f0[] = {errtext(0)};
constexpr form m161[] = {
    {"MAIN: ip_static_te_init failed res: %s", m161_f0, 1, -1, 0u},
};
constexpr conv m162_f0[] = {slot(0), errtext(1)};
constexpr form m162[] = {
    {"MAIN: ip_static_te_register_ha_role failed ha_role: %ld res: %s", m162_f0, 2, -1, 0u},
};
constexpr conv m163_f0[] = {slot(0), errtext(1)};
constexpr form m163[] = {
    {"MAIN: ip_static_te_register_issu_role failed issu_role: %ld res: %s", m163_f0, 2, -1, 0u},
};
constexpr form m164[] = {
    {"MAIN: ip_static_te_init invoked", nullptr, 0, -1, 0u},
};
constexpr conv m165_f0[] = {errtext(0)};
constexpr form m165[] = {
    {"MAIN: ip_static_te_init res: %s", m165_f0, 1, -1, 0u},
};
constexpr conv m166_f0[] = {slot(0), slot(1)};
constexpr form m166[] = {
    {"TE: connection callback state: %ld p2p enabled: %ld", m166_f0, 2, -1, 0u},
};
constexpr conv m167_f0[] = {slot(0), slot(1), slot(2), slot(3)};
constexpr form m167[] = {
    {"TEDB: explicit path = %s, ref count = %ld, flags = 0x%lx, state = 0x%lx", m167_f0, 4, -1, 0u},
};
constexpr conv m168_f0[] = {errtext(0)};
constexpr form m168[] = {
    {"TEDB: Delete Explicit path failed, Error: %s", m168_f0, 1, -1, 0u},
};
constexpr conv m169_f0[] = {slot(0), slot(1)};
constexpr form m169[] = {
    {"TE: replay callback state: %ld p2p enabled: %ld", m169_f0, 2, -1, 0u},
};
constexpr conv m170_f0[] = {slot(0), slot(1)};
constexpr form m170[] = {
    {"TE: flush callback state: %ld p2p enabled: %ld", m170_f0, 2, -1, 0u},
};
constexpr conv m171_f0[] = {slot(0), slot(1)};
constexpr form m171[] = {
    {"TE: EOD callback state: %ld p2p enabled: %ld", m171_f0, 2, -1, 0u},
};
constexpr choice m172_f0_k1[] = {{0, "Down"}};
// Only the state goes through a choice, 0 being "Down"; the path name in slot 0 is a text, and the
// other three are printed as numbers.
constexpr conv m172_f0[] = {slot(0), flag(1, m172_f0_k1, "Up"), slot(2), slot(3), slot(4)};
constexpr form m172[] = {
    {"TE CB: explicit path: %s state: %s ifhandle: 0x%lx nexthop: %lu binding label: %ld", m172_f0, 5, -1, 0u},
};
constexpr conv m173_f0[] = {slot(0), errtext(1)};
constexpr form m173[] = {
    {"TOPO: Failed to free local label 0x%lx, Error :%s ", m173_f0, 2, -1, 0u},
};
// The reason comes from list 7. The error in slot 1 is used twice, in hex and then as text, in the
// same order as in m77.
constexpr conv m174_f0[] = {reason(7, 0), slot(1), errtext(1)};
constexpr form m174[] = {
    {"LBLM:  %s 0x%lx %s", m174_f0, 3, -1, 0u},
};
constexpr conv m175_f0[] = {slot(0), slot(1)};
constexpr form m175[] = {
    {"LBLM: lblm_c_app_reg2 flags 0x%x, app_recovery_time %u sec", m175_f0, 2, -1, 0u},
};
constexpr form m176[] = {
    {"LBLM: Unbind with LBLM", nullptr, 0, -1, 0u},
};
constexpr form m177[] = {
    {"LBLM: Bind done with LBLM", nullptr, 0, -1, 0u},
};
constexpr conv m178_f0[] = {reason(8, 0)};
constexpr form m178[] = {
    {"LBLM: %s ", m178_f0, 1, -1, 0u},
};
constexpr conv m179_f0[] = {slot(0), errtext(1)};
constexpr form m179[] = {
    {"LBLM: Failed Label Alloc label 0x%x, Error %s", m179_f0, 2, -1, 0u},
};
constexpr conv m180_f0[] = {slot(0), slot(1)};
constexpr form m180[] = {
    {"LBLM: Label allocated 0x%lx for Unsupported Ctxt Type %ld", m180_f0, 2, -1, 0u},
};
constexpr conv m181_f0[] = {slot(0), address(1), slot(5)};
constexpr form m181[] = {
    {"LBLM: Label allocated for Tbl:0x%lx %s/%lu with below label", m181_f0, 3, -1, 0u},
};
// The error code sits in slot 6, behind the address in 1 to 4 and the prefix length in 5. The
// label that the text calls "below" is not in this record; m191 has the text that shows a label.
constexpr conv m182_f0[] = {slot(0), address(1), slot(5), errtext(6)};
constexpr form m182[] = {
    {"LBLM: Label allocation req failed for Tbl:0x%lx %s/%lu with error %s for below label", m182_f0, 4, -1, 0u},
};
constexpr conv m183_f0[] = {slot(0), address(1), slot(5)};
constexpr form m183[] = {
    {"LBLM: Label allocated req for Tbl:0x%lx %s/%lu", m183_f0, 3, -1, 0u},
};
// The slots mean different things here and in m185: slot 1 is the old HA role in this message and
// the new ISSU role in that one. The two records cannot be swapped, though both carry three roles.
constexpr conv m184_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m184[] = {
    {"TE: New HA role: %ld Old HA role: %ld ISSU role: %ld", m184_f0, 3, -1, 0u},
};
constexpr conv m185_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m185[] = {
    {"TE: HA role: %ld New ISSU role: %ld Old ISSU role: %ld", m185_f0, 3, -1, 0u},
};
constexpr conv m186_f0[] = {slot(0)};
constexpr form m186[] = {
    {"NG: Skipping bind to BFD and updating flags: 0x%lx", m186_f0, 1, -1, 0u},
};
constexpr choice m187_f0_k0[] = {{1, "tdb"}, {2, "nh_tdb"}, {3, "idb"}, {4, "tedb"}, {5, "nhdb"}, {6, "otdb"}};
constexpr conv m187_f0[] = {flag(0, m187_f0_k0, "???"), errtext(1)};
constexpr form m187[] = {
    {"TOPO: Failed to create %s. Error:%s", m187_f0, 2, -1, 0u},
};
// This and the next three messages print a single item by itself. They suit the texts that speak
// of something "below": m18, m40 and m81 of a next hop, m125 of a secondary address, and m181 and
// m182 of a label.
constexpr conv m188_f0[] = {address(0)};
constexpr form m188[] = {
    {"Next-hop: %s", m188_f0, 1, -1, 0u},
};
constexpr conv m189_f0[] = {address(0), slot(4)};
constexpr form m189[] = {
    {"Next-hop: %s/%lu", m189_f0, 2, -1, 0u},
};
// The layout is that of m189, and only the leading words differ: this one is for the secondary
// address that m125 announces.
constexpr conv m190_f0[] = {address(0), slot(4)};
constexpr form m190[] = {
    {"Sec_addr: %s/%lu", m190_f0, 2, -1, 0u},
};
constexpr conv m191_f0[] = {slot(0), slot(1)};
constexpr form m191[] = {
    {"Label 0x%lx Ctxt 0x%lx", m191_f0, 2, -1, 0u},
};
constexpr form m192[] = {
    {"TELEMETRY: Kestore Registering failed", nullptr, 0, -1, 0u},
};
constexpr form m193[] = {
    {"TELEMETRY: DPX Registering failed", nullptr, 0, -1, 0u},
};
constexpr form m194[] = {
    {"TELEMETRY: kestore list add failed", nullptr, 0, -1, 0u},
};
constexpr form m195[] = {
    {"TELEMETRY: Kestore datalist add failed", nullptr, 0, -1, 0u},
};
constexpr form m196[] = {
    {"TELEMETRY: bag encode failed", nullptr, 0, -1, 0u},
};
constexpr choice m197_f0_k0[] = {{0, "Create"}};
// In this message 0 is the creation. In m17, m58 and m75 a 0 is the removing side, so check the
// choices before filling such a flag from another message's value.
constexpr conv m197_f0[] = {flag(0, m197_f0_k0, "Delete"), slot(1), slot(2), slot(3)};
constexpr form m197[] = {
    {"VTR: IF Table %s CB for ifh 0x%lx table 0x%lx vrf %s", m197_f0, 4, -1, 0u},
};
constexpr choice m198_f0_k0[] = {{0, "Create"}};
// The slots of m197 with an error code added as slot 4, so the same four values can be recorded
// for the callback and for its failure.
constexpr conv m198_f0[] = {flag(0, m198_f0_k0, "Delete"), slot(1), slot(2), slot(3), errtext(4)};
constexpr form m198[] = {
    {"VTR: Failed IF Table %s CB for ifh 0x%lx table 0x%lx vrf %s : %s", m198_f0, 5, -1, 0u},
};
constexpr conv m199_f0[] = {slot(0), slot(1), slot(2), errtext(3)};
constexpr form m199[] = {
    {"VTR: Failed IF Table registration for  table 0x%lx of if (0x%lx) %s - %s", m199_f0, 4, -1, 0u},
};
constexpr conv m200_f0[] = {slot(0), errtext(1)};
constexpr form m200[] = {
    {"VTR: Table callback, decode failed for  table 0x%lx - %s", m200_f0, 2, -1, 0u},
};
// In all forms of this message slot 1 is the only value printed, and slot 0 tells which form is
// meant. The arrays are the same up to m201_f21.
constexpr conv m201_f0[] = {slot(1)};
constexpr conv m201_f1[] = {slot(1)};
constexpr conv m201_f2[] = {slot(1)};
constexpr conv m201_f3[] = {slot(1)};
constexpr conv m201_f4[] = {slot(1)};
constexpr conv m201_f5[] = {slot(1)};
constexpr conv m201_f6[] = {slot(1)};
constexpr conv m201_f7[] = {slot(1)};
constexpr conv m201_f8[] = {slot(1)};
constexpr conv m201_f9[] = {slot(1)};
constexpr conv m201_f10[] = {slot(1)};
constexpr conv m201_f11[] = {slot(1)};
constexpr conv m201_f12[] = {slot(1)};
constexpr conv m201_f13[] = {slot(1)};
constexpr conv m201_f14[] = {slot(1)};
constexpr conv m201_f15[] = {slot(1)};
constexpr conv m201_f16[] = {slot(1)};
constexpr conv m201_f17[] = {slot(1)};
constexpr conv m201_f18[] = {slot(1)};
constexpr conv m201_f19[] = {slot(1)};
constexpr conv m201_f20[] = {slot(1)};
constexpr conv m201_f21[] = {slot(1)};
// From here on slot 1 is an error code to be shown as text. Forms 22 and 23 are the only ones of
// this message whose text has a %s for it.
constexpr conv m201_f22[] = {errtext(1)};
constexpr conv m201_f23[] = {errtext(1)};
// One message number serves 24 short texts, told apart by slot 0: a 17 there with a 3 in slot 1
// reads "NOTIF: Queue size received is 3". The values are what records carry, so leave the
// existing ones alone, give a new text the value 24, and raise the form count in the catalogue row
// with it.
constexpr form m201[] = {
    {"VTR: Table registration done for %ld count", m201_f0, 1, 0, 0u},
    {"VTR: Table unregistration done for %ld count", m201_f1, 1, 0, 1u},
    {"VTR: IF Table unreg all for ifh 0x%lx", m201_f2, 1, 0, 2u},
    {"VTR: IF Table reg all for ifh 0x%lx", m201_f3, 1, 0, 3u},
    {"IM: Notif received for bulk count %ld", m201_f4, 1, 0, 4u},
    {"IM: Ignoring notif for %ld IF type", m201_f5, 1, 0, 5u},
    {"NOTIF: Failed to insert ifh %lx in FR IDB due to kbal insert failure", m201_f6, 1, 0, 6u},
    {"NOTIF: Failed to insert ifh %lx in FR IDB due to calloc failure", m201_f7, 1, 0, 7u},
    {"NOTIF: Failed to delete ifh %lx from FR IDB - kbal failure", m201_f8, 1, 0, 8u},
    {"NOTIF: No FR IDB exist for ifh %lx", m201_f9, 1, 0, 9u},
    {"NOTIF: Lookup failed for table %lx", m201_f10, 1, 0, 10u},
    {"NOTIF: Table %lx already exist FR TBLDB", m201_f11, 1, 0, 11u},
    {"NOTIF: Remove received for FR TBLDB table %lx", m201_f12, 1, 0, 12u},
    {"NOTIF: Create received for non FR TBL table %lx", m201_f13, 1, 0, 13u},
    {"NOTIF: Create received for existing table %lx", m201_f14, 1, 0, 14u},
    {"NOTIF: Remove received for non-exist table %lx", m201_f15, 1, 0, 15u},
    {"NOTIF: Failed to find %lx in FR IDB, during all table removal", m201_f16, 1, 0, 16u},
    {"NOTIF: Queue size received is %ld", m201_f17, 1, 0, 17u},
    {"IFDB: Failed to find table %lx during get", m201_f18, 1, 0, 18u},
    {"IFDB: Failed to find table %lx during set", m201_f19, 1, 0, 19u},
    {"NOTIF: Failed to alloc memory for %lx during IF Table reg enque", m201_f20, 1, 0, 20u},
    {"VTR: Failed to find table DB for tableid %lx, during IF table reg", m201_f21, 1, 0, 21u},
    {"INIT: ip_static_vtr_c_init failed %s", m201_f22, 1, 0, 22u},
    {"INIT: ip_static_im_init failed %s", m201_f23, 1, 0, 23u},
};
constexpr conv m202_f0[] = {literal("Delete"), slot(2), slot(3)};
constexpr conv m202_f1[] = {literal("Delete"), slot(2), slot(3)};
constexpr form m202[] = {
    {"VTR: Table %s CB for table 0x%lx vrf %s", m202_f0, 3, 0, 0u},
    {"VTR: Table %s CB process for table 0x%lx vrf %s", m202_f1, 3, 0, 1u},
};
constexpr choice m203_f0_k0[] = {{0, "Create"}};
// The error is slot 3, behind the table id and the VRF name. As in m197, a 0 in slot 0 stands for
// the creation.
constexpr conv m203_f0[] = {flag(0, m203_f0_k0, "Delete"), slot(1), slot(2), errtext(3)};
constexpr form m203[] = {
    {"VTR: Failed Table %s CB for table 0x%lx vrf %s : %s", m203_f0, 4, -1, 0u},
};
// Slot 0 selects the text here as well, but the texts take no arguments, so a record needs nothing
// else. The values run from 0 to 12, and there is no general form for others.
constexpr form m204[] = {
    {"VTR: Done with WC registration", nullptr, 0, 0, 0u},
    {"VTR: Skip reg, VTR connection is not UP", nullptr, 0, 0, 1u},
    {"VTR: Invalid handle", nullptr, 0, 0, 2u},
    {"VTR: Received connection error", nullptr, 0, 0, 3u},
    {"VTR: Received connection close", nullptr, 0, 0, 4u},
    {"VTR: Done with initialization", nullptr, 0, 0, 5u},
    {"IM: Skip reg, IM connection is not UP", nullptr, 0, 0, 6u},
    {"IM: Connection is UP", nullptr, 0, 0, 7u},
    {"IM: Connection close/error received", nullptr, 0, 0, 8u},
    {"NOTIF, Received NULL req data", nullptr, 0, 0, 9u},
    {"NOTIF, event_async_attach failed", nullptr, 0, 0, 10u},
    {"NOTIF, Failed to alloc memory for IF addr create", nullptr, 0, 0, 11u},
    {"VTR, Reg handle is NULL, returning", nullptr, 0, 0, 12u},
};
constexpr conv m205_f0[] = {slot(0), slot(1), errtext(2)};
constexpr form m205[] = {
    {"VTR: Failed Table MDB add for vrf %s safi %ld: %s", m205_f0, 3, -1, 0u},
};
// Slot 0 is the interface name and slot 1 its handle, both recorded, so no conversion from handle
// to name is needed. The table in slot 2 is also a text here, while m208 prints its table as a
// number.
constexpr conv m206_f0[] = {slot(0), slot(1), slot(2), slot(3), errtext(4)};
constexpr form m206[] = {
    {"VTR: Failed IF Table MDB add for if %s(%lx) for  table %s with safi %ld - %s", m206_f0, 5, -1, 0u},
};
constexpr conv m207_f0[] = {slot(0), slot(1), slot(2), errtext(3)};
constexpr form m207[] = {
    {"VTR: Failed Table registration for vrf %s table %s safi %ld - %s", m207_f0, 4, -1, 0u},
};
constexpr conv m208_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m208[] = {
    {"IM: Skipping table %lx registration for %s(%lx)", m208_f0, 3, -1, 0u},
};
// Throughout this message slot 0 selects the form and slot 1 is the interface name as text. Slot 2
// varies with the form: a handle, a table id, an event or an error code, and two forms do not use
// it.
constexpr conv m209_f0[] = {slot(1), slot(2)};
constexpr conv m209_f1[] = {slot(1), slot(2)};
constexpr conv m209_f2[] = {slot(1), slot(2)};
constexpr conv m209_f3[] = {slot(1), slot(2)};
constexpr conv m209_f4[] = {slot(1), slot(2)};
// The text names the table first, so the slots are taken in reverse to keep the name in slot 1.
// Forms 8 and 17 do the same. Writing slot(1), slot(2) here would feed the name pointer to %lx and
// a number to %s.
constexpr conv m209_f5[] = {slot(2), slot(1)};
constexpr conv m209_f6[] = {slot(1), slot(2)};
constexpr conv m209_f7[] = {slot(1), slot(2)};
constexpr conv m209_f8[] = {slot(2), slot(1)};
constexpr conv m209_f9[] = {slot(1), slot(2)};
constexpr conv m209_f10[] = {slot(1), slot(2)};
constexpr conv m209_f11[] = {slot(1), slot(2)};
constexpr conv m209_f12[] = {slot(1), slot(2)};
// The second %s is always the same phrase, so it is a literal and the form reads slot 1 only.
constexpr conv m209_f13[] = {slot(1), literal("addr info")};
constexpr conv m209_f14[] = {slot(1), slot(2)};
constexpr conv m209_f15[] = {slot(1), slot(2)};
// The literal comes first because the text has the action ahead of the name; the name is still
// slot 1.
constexpr conv m209_f16[] = {literal("insert"), slot(1)};
constexpr conv m209_f17[] = {slot(2), slot(1)};
constexpr conv m209_f18[] = {slot(1), slot(2)};
// In this form and the next slot 2 is an error code, so errtext supplies the text that the second
// %s needs.
constexpr conv m209_f19[] = {slot(1), errtext(2)};
constexpr conv m209_f20[] = {slot(1), errtext(2)};
// The 21 forms are numbered 0 to 20 by slot 0, and none has -1. For example, 7 in slot 0, a name
// in slot 1 and 4 in slot 2 give "received unexpected event 4" for that interface.
constexpr form m209[] = {
    {"IM: Skip IF %s(%lx) unreg, routes exist for IF", m209_f0, 2, 0, 0u},
    {"IM: No valid event for notif of IF %s(%lx)", m209_f1, 2, 0, 1u},
    {"NOTIF: IFDB lookup failed for %s in table %lx", m209_f2, 2, 0, 2u},
    {"NOTIF: Creating temp IDB IF %s for table %lx - notifs received before table", m209_f3, 2, 0, 3u},
    {"NOTIF: Deleting temp IDB IF %s for table %lx", m209_f4, 2, 0, 4u},
    {"NOTIF: Failed to find table %lx in IFDB %s", m209_f5, 2, 0, 5u},
    {"NOTIF: Failed to move TBLDB to FR IF %s(%lx)", m209_f6, 2, 0, 6u},
    {"NOTIF: IF %s received unexpected event %ld", m209_f7, 2, 0, 7u},
    {"NOTIF: Received table %lx, del temp IDB for %s", m209_f8, 2, 0, 8u},
    {"NOTIF: Failed to find IDB for IF %s(%lx) during all IF table delete", m209_f9, 2, 0, 9u},
    {"NOTIF: Skipping IF notify of %s for table %lx, no addr info", m209_f10, 2, 0, 10u},
    {"NOTIF: Trying to skip FR IDB processing for %s  for table %lx", m209_f11, 2, 0, 11u},
    {"NOTIF: Skipping CB for %s with table %lx", m209_f12, 2, 0, 12u},
    {"IFDB: Failed to find GL IDB for %s while %s ", m209_f13, 2, 0, 13u},
    {"IFDB: Delete failed for %s(%lx) from GL IDB", m209_f14, 2, 0, 14u},
    {"IFDB: IDB %s not found in table %lx to shift", m209_f15, 2, 0, 15u},
    {"IFDB: Failed to kbal %s IDB into GL for %s", m209_f16, 2, 0, 16u},
    {"IFDB: Failed to find table %lx to shift %s", m209_f17, 2, 0, 17u},
    {"IFDB: Incoming & existing addr points to same for %s(%lx)", m209_f18, 2, 0, 18u},
    {"NOTIF: IM Query returned failrue for %s: %s", m209_f19, 2, 0, 19u},
    {"NOTIF: Failed to alloc memory for %s during intf reg enque:%s", m209_f20, 2, 0, 20u},
};
constexpr choice m210_f0_k0[] = {{0, "Unregistration"}};
// Slot 0 tells the request, 0 being the unregistration, slot 1 is the interface name as text and
// slot 2 the error code.
constexpr conv m210_f0[] = {flag(0, m210_f0_k0, "Registration"), slot(1), errtext(2)};
constexpr form m210[] = {
    {"IM: %s failed for IF %s: %s", m210_f0, 3, -1, 0u},
};
// Slots 1 and 2 hold a table id and an interface handle, but which is which depends on the form:
// here the table comes first, while in form 2 the handle does. A record has to be filled for the
// form it selects.
constexpr conv m211_f0[] = {slot(1), slot(2)};
constexpr conv m211_f1[] = {slot(1), slot(2)};
constexpr conv m211_f2[] = {slot(1), slot(2)};
// Form 3 prints the handle and an error text, so here slot 2 is an error code and not a table id.
constexpr conv m211_f3[] = {slot(1), errtext(2)};
constexpr conv m211_f4[] = {slot(1), slot(2)};
constexpr conv m211_f5[] = {slot(1), slot(2)};
constexpr conv m211_f6[] = {slot(1), slot(2)};
constexpr form m211[] = {
    {"NOTIF: Del tbl %lx failed to find FR IDB for %lx", m211_f0, 2, 0, 0u},
    {"NOTIF: Del tbl %lx failed to tbl in FR IDB for %lx", m211_f1, 2, 0, 1u},
    {"NOTIF: FR IDB for ifh %lx already has table %lx", m211_f2, 2, 0, 2u},
    {"NOTIF: Failed to insert table in ifh %lx:%s", m211_f3, 2, 0, 3u},
    {"IFDB: Failed to find ifh %lx for table %lx during get", m211_f4, 2, 0, 4u},
    {"IFDB: Failed to find ifh %lx for table %lx during set", m211_f5, 2, 0, 5u},
    {"NOTIF: Failed to find IDB ifh %lx for VTR notif for table %lx", m211_f6, 2, 0, 6u},
};
constexpr conv m212_f0[] = {slot(0), slot(1), slot(2), errtext(3)};
constexpr form m212[] = {
    {"NOTIF: Topo event %s failed for IF %s table %lx: %s", m212_f0, 4, -1, 0u},
};
// All seven values are taken in slot order. Only the interface name in slot 0 is a text; table and
// handle are printed in hex and the last four in decimal.
constexpr conv m213_f0[] = {slot(0), slot(1), slot(2), slot(3), slot(4), slot(5), slot(6)};
constexpr form m213[] = {
    {"NOTIF: CB for %s, table %lx, handle %lx, event %ld,  attr %ld, change type %ld, if type %ld", m213_f0, 7, -1, 0u},
};
constexpr conv m214_f0[] = {slot(0), slot(1), slot(2)};
constexpr form m214[] = {
    {"IFDB: Shifted GL IDB %s from %lx to %lx", m214_f0, 3, -1, 0u},
};
constexpr conv m215_f0[] = {slot(0), slot(1)};
constexpr form m215[] = {
    {"NOTIF: IDB doesn't exist for %s(%lx), freeing data", m215_f0, 2, -1, 0u},
};
constexpr conv m216_f0[] = {slot(0)};
constexpr form m216[] = {
    {"Invalid Identifier(other than STATIC),identifier = %s", m216_f0, 1, -1, 0u},
};
constexpr conv m217_f0[] = {slot(0)};
constexpr form m217[] = {
    {"Invalid protocol/name(other than DEFAULT),name = %s", m217_f0, 1, -1, 0u},
};
constexpr conv m218_f0[] = {slot(0)};
constexpr form m218[] = {
    {"Invalid Identifier(other than STATIC) or Invalid protocol/name(other than DEFAULT).Input identifier,name = %s", m218_f0, 1, -1, 0u},
};
// The handle, the table and the kind of change are numbers, and slot 3 is an error code shown as
// text.
constexpr conv m219_f0[] = {slot(0), slot(1), slot(2), errtext(3)};
constexpr form m219[] = {
    {"NOTIF, Processing not done for the IFTB event for ifh %lx, table %lx, change %ld - %s", m219_f0, 4, -1, 0u},
};
// Two separate codes are both shown as text: slot 0 is the result of the call and slot 1 the
// status it reported.
constexpr conv m220_f0[] = {errtext(0), errtext(1)};
constexpr form m220[] = {
    {"IM: Proceeding though imc_interface_get_location is failed with res = %s and status = %s.", m220_f0, 2, -1, 0u},
};
constexpr form m221[] = {
    {"IM: static_my_node and current_node is same. Hence will proceed further.", nullptr, 0, -1, 0u},
};
constexpr conv m222_f0[] = {slot(0)};
constexpr form m222[] = {
    {"MAIN: RPLC + HA %ld ", m222_f0, 1, -1, 0u},
};
constexpr conv m223_f0[] = {slot(0)};
constexpr form m223[] = {
    {"ERROR: Failed to extract the symbols from capabilities DLL (default behavior assumed): %s", m223_f0, 1, -1, 0u},
};
constexpr form m224[] = {
    {"IM: static_my_node and current_node is different. Hence will not proceed further.", nullptr, 0, -1, 0u},
};
constexpr conv m225_f0[] = {slot(0), slot(1)};
constexpr form m225[] = {
    {"IM: CurrentNode: %ld and StaticMyNode: %ld", m225_f0, 2, -1, 0u},
};
// Slot 3 holds a small number for the function that changed the count, so the record need not
// carry a name. The same table stands again for the second form; add a new caller to both.
constexpr choice m226_f0_k0[] = {
    {0, "ip_static_ifdb_paths_walk_helper2"},
    {1, "ip_static_topology_path_insert"},
    {2, "ip_static_topology_path_delete"},
};
// Slot 1 is the old count and slot 2 the step. With 3 in slot 1, 1 in slot 2 and 2 in slot 3, the
// message names ip_static_topology_path_delete and says "Decreasing count from 3 to 2".
constexpr conv m226_f0[] = {flag(3, m226_f0_k0, "???"), slot(1), difference(1, 2)};
constexpr choice m226_f1_k0[] = {
    {0, "ip_static_ifdb_paths_walk_helper2"},
    {1, "ip_static_topology_path_insert"},
    {2, "ip_static_topology_path_delete"},
};
// The same record as for the first form, but with the step added: 3 and 1 give "from 3 to 4".
constexpr conv m226_f1[] = {flag(3, m226_f1_k0, "???"), slot(1), sum(1, 2)};
// A 0 in slot 0 means that an entry was deleted. The second form has -1 and so stands for every
// other value, which makes an addition the default; it has to stay last.
constexpr form m226[] = {
    {"NHDB : %s : Delete a entry for next-hop, Decreasing count from %ld to %ld", m226_f0, 3, 0, 0u},
    {"NHDB : %s : Add a entry for next-hop, Increasing count from %ld to %ld", m226_f1, 3, -1, 0u},
};
constexpr form m229[] = {
    {"PTV connect success", nullptr, 0, -1, 0u},
};
constexpr conv m230_f0[] = {slot(0)};
constexpr form m230[] = {
    {"PTV connect failed at loc:%u", m230_f0, 1, -1, 0u},
};
constexpr form m231[] = {
    {"PTV ip_static_ptv_tun_notif_cb invoked", nullptr, 0, -1, 0u},
};
// The policy name in slot 0 and the endpoint in slot 5 are texts, so the endpoint takes a single
// slot and the action follows in slot 6.
constexpr conv m232_f0[] = {slot(0), slot(1), slot(2), slot(3), slot(4), slot(5), slot(6)};
constexpr form m232[] = {
    {"PTV Got notif :%s, BSID value: %u, Ifhandle: 0x%lx, State: %ld, color: %ld, endpoint: %s, action: %ld", m232_f0, 7, -1, 0u},
};
constexpr conv m233_f0[] = {errtext(0)};
constexpr form m233[] = {
    {"PTV policy reg failed:%s", m233_f0, 1, -1, 0u},
};
constexpr form m234[] = {
    {"PTV policy registration success", nullptr, 0, -1, 0u},
};
constexpr choice m235_f0_k0[] = {{0, "down"}};
constexpr conv m235_f0[] = {flag(0, m235_f0_k0, "up")};
constexpr form m235[] = {
    {"PTV conn callback:%s", m235_f0, 1, -1, 0u},
};
constexpr form m239[] = {
    {"PTV ptv_eod_cb invoked", nullptr, 0, -1, 0u},
};
constexpr choice m241_f0_k0[] = {{0, "not resolved"}};
constexpr conv m241_f0[] = {flag(0, m241_f0_k0, "resolved")};
constexpr form m241[] = {
    {"PTV path :%s", m241_f0, 1, -1, 0u},
};
constexpr conv m242_f0[] = {slot(0), errtext(1)};
constexpr form m242[] = {
    {"MAIN: ip_static_ptv_register_ha_role failed ha_role: %ld res: %s", m242_f0, 2, -1, 0u},
};
constexpr conv m243_f0[] = {slot(0), errtext(1)};
constexpr form m243[] = {
    {"MAIN: ip_static_te_register_issu_role failed issu_role: %ld res: %s", m243_f0, 2, -1, 0u},
};
constexpr form m244[] = {
    {"PTV: Notification received from PTV is NULL", nullptr, 0, -1, 0u},
};
constexpr choice m245_f0_k0[] = {{0, " color, ep or action type"}, {1, " endpoint, received empty endpoint"}};
constexpr conv m245_f0[] = {flag(0, m245_f0_k0, "NULL")};
constexpr form m245[] = {
    {"PTV: Notification received from PTV does not have %s", m245_f0, 1, -1, 0u},
};
constexpr form m246[] = {
    {"PTV: Notification received from PTV does has invalid action type", nullptr, 0, -1, 0u},
};
constexpr form m247[] = {
    {"PTV: Static PTV DB is empty hence not processing replay", nullptr, 0, -1, 0u},
};
constexpr form m248[] = {
    {"PTV: Replay Callback invoked", nullptr, 0, -1, 0u},
};
// Four states without arguments, told apart by slot 0 with the values 0 to 3.
constexpr form m249[] = {
    {"PTV connection is not UP", nullptr, 0, 0, 0u},
    {"PTV EOD already sent", nullptr, 0, 0, 1u},
    {"PTV CFG EOD already sent", nullptr, 0, 0, 2u},
    {"PTV policy is not enabled", nullptr, 0, 0, 3u},
};
// Slot 0 only tells which of the two calls failed; the error code to print is in slot 1 for both
// forms.
constexpr conv m250_f0[] = {errtext(1)};
constexpr conv m250_f1[] = {errtext(1)};
constexpr form m250[] = {
    {"PTV: ptv_api_igp_eod_cfg failed, %s", m250_f0, 1, 0, 0u},
    {"PTV: ptv_api_eodfailed, %s", m250_f1, 1, 0, 1u},
};
// Table id, interface name, address (slots 2 to 5), length.
constexpr conv m251_f0[] = {slot(0), slot(1), address(2), slot(6)};
// The address covers slots 2 to 5, which leaves slot 6 for the length, so four directives need
// seven slots.
constexpr form m251[] = {
    {"NOTIF: Tbl:0x%lx; Interface or route not found: %s; %s/%lu", m251_f0, 4, -1, 0u},
};

}  // namespace

// The forms and their count stand last in a row, and the count is written by hand: it has to match
// the array, as 24 does for m201. The rows IP_STATIC_TRC_UNUSED_20 to IP_STATIC_TRC_UNUSED_23 have
// a null pointer and a count of 0, so a reader must look at the count before it takes a form. The
// numbers are not without gaps: the tables go from m67 straight to m69, for example.
const ip_static_trace_msg ip_static_trace_catalogue[] = {
    {IP_STATIC_TRC_CFG_START_BATCH_SIZE, 0x300000000, m0, 1},
    {IP_STATIC_TRC_CFG_END_BATCH_SIZE, 0x300000001, m1, 1},
    {IP_STATIC_TRC_CFG_BINDING_KESTORE_CONFIGURATION_DATA, 0x2, m2, 1},
    {IP_STATIC_TRC_CFG_REGISTERING_CONFIGURATION_EVENTS, 0x3, m3, 1},
    {IP_STATIC_TRC_CFG_COMPLETED_CONFIGURATION_SCAN, 0x4, m4, 1},
    {IP_STATIC_TRC_DPX_BIND, 0x5, m5, 1},
    {IP_STATIC_TRC_DPX_REGISTER, 0x6, m6, 1},
    {IP_STATIC_TRC_DPX_LIST_ROOT, 0x7, m7, 1},
    {IP_STATIC_TRC_DPX_LIST_TABLE, 0x100000008, m8, 1},
    {IP_STATIC_TRC_IFDB_INTERFACE_HANDLE, 0x200000009, m9, 1},
    {IP_STATIC_TRC_IFDB_REMOVING_INTERFACE_HANDLE, 0x10000000a, m10, 1},
    {IP_STATIC_TRC_IFDB_CREATING_IDB, 0x1010000000b, m11, 1},
    {IP_STATIC_TRC_IFDB_DELETING_IDB, 0x10000000c, m12, 1},
    {IP_STATIC_TRC_IFDB_INTERFACE_UP, 0x10000000d, m13, 1},
    {IP_STATIC_TRC_IFDB_INTERFACE_DOWN, 0x10000000e, m14, 1},
    {IP_STATIC_TRC_IFDB_INITIALIZING, 0xf, m15, 1},
    {IP_STATIC_TRC_DPX_GET, 0x20200000010, m16, 1},
    {IP_STATIC_TRC_IFDB_INTERFACE_ADDRESS, 0xf000600000011, m17, 1},
    {IP_STATIC_TRC_IFDB_INTERFACE_ADDRESS_COVERS_NEXT, 0xf000600000012, m18, 1},
    {IP_STATIC_TRC_IFDB_NO_PRIMARY_ADDR, 0x3d010700000013, m19, 2},
    {IP_STATIC_TRC_UNUSED_20, 0x100000014, nullptr, 0},
    {IP_STATIC_TRC_UNUSED_21, 0x15, nullptr, 0},
    {IP_STATIC_TRC_UNUSED_22, 0x20300000016, nullptr, 0},
    {IP_STATIC_TRC_UNUSED_23, 0x20300000017, nullptr, 0},
    {IP_STATIC_TRC_MAIN_ROLE_CHANGE, 0x200000018, m24, 1},
    {IP_STATIC_TRC_MAIN_AVAILABLE, 0x19, m25, 1},
    {IP_STATIC_TRC_MAIN_BEGINNING_MANAGER_INITIALIZATION, 0x10000001a, m26, 1},
    {IP_STATIC_TRC_MAIN_PROCESS_READY_INFORMING_SYSTEM, 0x1b, m27, 1},
    {IP_STATIC_TRC_MAIN_ENTERING_EVENT_LOOP, 0x1c, m28, 1},
    {IP_STATIC_TRC_NHDB_NEXT_HOP_UNRESOLVED, 0x1e00060000001d, m29, 1},
    {IP_STATIC_TRC_NHDB_NEXT_HOP_RESOLVED, 0x1e00070000001e, m30, 1},
    {IP_STATIC_TRC_NHDB_RESETTING_NEXT_HOPS_TREE, 0x10000001f, m31, 1},
    {IP_STATIC_TRC_NHDB_INITIALIZING_NEXT_HOPS_TREE, 0x100000020, m32, 1},
    {IP_STATIC_TRC_NHDB_GLOBAL_INITIALIZATION, 0x21, m33, 1},
    {IP_STATIC_TRC_DPX_GET_NEXT_HOP, 0x1e000500000022, m34, 1},
    {IP_STATIC_TRC_DPX_DATALISTING_NEXT_HOPS, 0x100000023, m35, 1},
    {IP_STATIC_TRC_RIB_STARTING_ROUTE_DIST, 0x1e000700000024, m36, 1},
    {IP_STATIC_TRC_RIB_PATH_NH_IF_FLAGS, 0x40600000025, m37, 1},
    {IP_STATIC_TRC_RIB_PATH_RESOLUTION_TRIED_VIA, 0x20300000026, m38, 1},
    {IP_STATIC_TRC_RIB_PREFIX_CLEARED_RE_INSTALLING, 0x1e000600000027, m39, 1},
    {IP_STATIC_TRC_RIB_INTERFACE_PROTO_PROTO_NAME_LEN_RECEIVED, 0x40400000028, m40, 1},
    {IP_STATIC_TRC_RIB_RECEIVED_EVENT_NOTIFICATION_PULSE, 0x29, m41, 1},
    {IP_STATIC_TRC_RIB_CONNECTING, 0x2a, m42, 1},
    {IP_STATIC_TRC_RIB_CONNECTION_RESULT, 0x10000002b, m43, 1},
    {IP_STATIC_TRC_RIB_BATCH_BUFFER_FULL, 0x10000002c, m44, 1},
    {IP_STATIC_TRC_RIB_SENDING_BATCH_RIB, 0x10000002d, m45, 1},
    {IP_STATIC_TRC_RIB_BATCH_PROCESSING_COMPLETE, 0x2030000002e, m46, 1},
    {IP_STATIC_TRC_RIB_NEXT_HOP_NOTIFICATION, 0x3c00070000002f, m47, 1},
    {IP_STATIC_TRC_RIB_INITIALIZING_RIB_DATA, 0x200000030, m48, 1},
    {IP_STATIC_TRC_TDB_CREATE, 0x100000031, m49, 1},
    {IP_STATIC_TRC_TDB_DELETE, 0x100000032, m50, 1},
    {IP_STATIC_TRC_TDB_INIT, 0x33, m51, 1},
    {IP_STATIC_TRC_DPX_LISTING_TABLES, 0x34, m52, 1},
    {IP_STATIC_TRC_TPLGY_INITIALIZING_TOPOLOGY_TREE, 0x100000035, m53, 1},
    {IP_STATIC_TRC_TPLGY_GLOBAL_INITIALIZATION, 0x36, m54, 1},
    {IP_STATIC_TRC_DPX_GET_ROUTE, 0x1e000600000037, m55, 1},
    {IP_STATIC_TRC_DPX_DATALISTING_ROUTES, 0x100000038, m56, 1},
    {IP_STATIC_TRC_RIB_TABLE_CONVERGED, 0x100000039, m57, 1},
    {IP_STATIC_TRC_CFG_APPLY_MAXIMUM_VALUE_NEW, 0x30000003a, m58, 1},
    {IP_STATIC_TRC_STEP_FAILED, 0x20000003b, m59, 1},
    {IP_STATIC_TRC_ORVO_EVENT_ATTRIBUTE, 0x1030000003c, m60, 1},
    {IP_STATIC_TRC_RIB_FAILED_SEND_BUFFER_BUFFER_RES, 0x20000003d, m61, 1},
    {IP_STATIC_TRC_RIB_SENDING_UPDATE_COMPLETE, 0x20000003e, m62, 1},
    {IP_STATIC_TRC_RIB_UPDATE_COMPLETE_TIMEOUT_TIMER, 0x10000003f, m63, 1},
    {IP_STATIC_TRC_RIB_FAILED_IP_STATIC_RIB_TOPOLOGY_WALK, 0x100000040, m64, 1},
    {IP_STATIC_TRC_RIB_FAILED_IP_STATIC_NHDB_RIB_RECONNECT, 0x100000041, m65, 1},
    {IP_STATIC_TRC_RIB_FAILED_SEND_PATH_RESULT, 0x60400000042, m66, 1},
    {IP_STATIC_TRC_RIB_DESTROYING_RIB_DATA, 0x200000043, m67, 1},
    {IP_STATIC_TRC_ORVO_INIT, 0x45, m69, 1},
    {IP_STATIC_TRC_RIB_RX_BATCH_BUFFER_FAILURE, 0x100000046, m70, 1},
    {IP_STATIC_TRC_RIB_RX_BAD_ERROR_CODE, 0x200000047, m71, 1},
    {IP_STATIC_TRC_RIB_RX_BATCH_LIMIT_REACHED, 0x200000048, m72, 1},
    {IP_STATIC_TRC_RIB_RX_BATCH_TABLE_NOT_CREATED, 0x200000049, m73, 1},
    {IP_STATIC_TRC_ORVO_RX_INTERFACE_NOTIFICATION_IF, 0x1060000004a, m74, 1},
    {IP_STATIC_TRC_IM_VTR_REQUEST_INTERFACE_TABLEID, 0x2030000004b, m75, 1},
    {IP_STATIC_TRC_ORVO_RECONNECT_HELPER_IF_RES, 0x30000004c, m76, 1},
    {IP_STATIC_TRC_TOPO_TABLE, 0x20000004d, m77, 1},
    {IP_STATIC_TRC_CFG_ROUTE, 0xf00070000004e, m78, 1},
    {IP_STATIC_TRC_RIB_RX_NEXTHOP_NOTIFICATION_UNKNOWN, 0x1e00050000004f, m79, 1},
    {IP_STATIC_TRC_RIB_RX_NEXTHOP_NOTIFICATION_UNKNOWN_2, 0x1e000500000050, m80, 1},
    {IP_STATIC_TRC_NHDB_BFD_ENABLE_PREFIX_PATH, 0x1e000700000051, m81, 1},
    {IP_STATIC_TRC_NHDB_TERMINATE_BFD_SESSION_NEXTHOP, 0x1e000600000052, m82, 1},
    {IP_STATIC_TRC_NHDB_CREATE_BFD_SESSION_NEXTHOP, 0x1e000600000053, m83, 1},
    {IP_STATIC_TRC_NHDB_CHANGE_BFD_SESSION_ATTRIBUTE, 0x1e000500000054, m84, 1},
    {IP_STATIC_TRC_ORVO_RX_VRF_NOTIFICATION_VRF, 0x20300000055, m85, 1},
    {IP_STATIC_TRC_ORVO_RX_VRF, 0x20200000056, m86, 1},
    {IP_STATIC_TRC_MAIN_ROLE_CHANGED, 0x200000057, m87, 1},
    {IP_STATIC_TRC_MAIN_ROLE_UNKNOWN, 0x58, m88, 1},
    {IP_STATIC_TRC_RIB_RX_TABLE_EVENT_EVENT, 0x80400000059, m89, 1},
    {IP_STATIC_TRC_ORVO_DONE_PROCESSING_IF_NOTIFICATION, 0x1060000005a, m90, 1},
    {IP_STATIC_TRC_TWO_TEXTS, 0x3020000005b, m91, 1},
    {IP_STATIC_TRC_NHDB_MARKING_NEXTHOP, 0x1e00060000005c, m92, 1},
    {IP_STATIC_TRC_NHDB_SWEEPING_NEXT_HOPS_TREE, 0x10000005d, m93, 1},
    {IP_STATIC_TRC_RIB_DONE_SENDING_BATCH_RIB, 0x10000005e, m94, 1},
    {IP_STATIC_TRC_OVERFLOW_ROUTE_ROUTES_TABLES, 0x60070000005f, m95, 1},
    {IP_STATIC_TRC_TABLE_INSERT, 0x200000060, m96, 1},
    {IP_STATIC_TRC_PATH_STATUS_CHANGED_IFHANDLE, 0x200000061, m97, 1},
    {IP_STATIC_TRC_VALUE, 0x200000062, m98, 1},
    {IP_STATIC_TRC_TOPO_PREFIX_LEN_NEXTHOP_IF_HANDLE, 0x150700000063, m99, 1},
    {IP_STATIC_TRC_TOPO_NO_TDB_FOR_PATH, 0x10200000064, m100, 2},
    {IP_STATIC_TRC_VTR_CONNECTED, 0x300000065, m101, 5},
    {IP_STATIC_TRC_VTR_PRODUCER, 0x200000066, m102, 1},
    {IP_STATIC_TRC_VTR_COLOCATION_MODIFY, 0x300000067, m103, 1},
    {IP_STATIC_TRC_MAIN_DPX_CLEANUP, 0x68, m104, 1},
    {IP_STATIC_TRC_RIB_PATH, 0x100000069, m105, 1},
    {IP_STATIC_TRC_RIB_FLUSH_BUFFER_FAILED, 0x100000070, m112, 1},
    {IP_STATIC_TRC_NHDB_RCVD_BFD_NFN_STATE, 0x3c000700000071, m113, 1},
    {IP_STATIC_TRC_MAIN_BFD_BIND, 0x200000072, m114, 1},
    {IP_STATIC_TRC_MAIN_PM_INIT_FAILED, 0x200000073, m115, 1},
    // Three slots, not two: the process-manager callbacks write the callback
    // kind, the status and the context, and the text shows all three.
    {IP_STATIC_TRC_MAIN_PM_CALLBACK, 0x300000074, m116, 1},
    {IP_STATIC_TRC_MAIN_PM_READY_FAILED, 0x200000075, m117, 1},
    {IP_STATIC_TRC_MAIN_PM_NOTIFY_FAILED_REG_TYPE, 0x100000076, m118, 1},
    {IP_STATIC_TRC_NG_PM_NOTIFY_CURRNET_ROLE_OLD_ROLE, 0x200000077, m119, 1},
    {IP_STATIC_TRC_NG_CFGMGR_STATUS, 0x200000078, m120, 1},
    {IP_STATIC_TRC_NG_RCVD_CFGMGR_EOC_STATUS, 0x100000079, m121, 1},
    {IP_STATIC_TRC_NHDB_BFD_STATUS_FLAGS, 0x30000007a, m122, 1},
    {IP_STATIC_TRC_NHDB_RCVD_BFD_ROLE_CHANGE, 0x20000007b, m123, 1},
    {IP_STATIC_TRC_NHDB_BFD_RECONNECT_BIND_STATUS, 0x20000007c, m124, 1},
    {IP_STATIC_TRC_ORVO_IGNORING_SEC_ADDR_DELETE, 0xf00050000007d, m125, 1},
    {IP_STATIC_TRC_RIB_PASSING_NULL_IFHANDLE_RIB, 0x5030000007e, m126, 1},
    {IP_STATIC_TRC_OTDB_OBJECT_NEW_STATE_PREVIOUS_STATE, 0x10300000080, m128, 1},
    {IP_STATIC_TRC_OTDB_GLOBAL_INITIALIZATION, 0x81, m129, 1},
    {IP_STATIC_TRC_OTDB_OBJECT_LOOKUP_ERROR_OBJECT, 0x10200000082, m130, 1},
    {IP_STATIC_TRC_OTDB_OT_UNREGISTRATION_FAILED_ERROR, 0x100000083, m131, 1},
    {IP_STATIC_TRC_OTDB_OBJECT_REF_COUNT_OBJECT, 0x10400000084, m132, 1},
    {IP_STATIC_TRC_OT_OBJECT_TRACKING_SOD_RECEIVED, 0x94, m148, 1},
    {IP_STATIC_TRC_OT_IP_STATIC_OT_EVENT_CALLBACK_ERROR, 0x100000095, m149, 1},
    {IP_STATIC_TRC_OT_SKIPPING_REGISTRATION_OBJECT_REASON, 0x10100000096, m150, 1},
    {IP_STATIC_TRC_OT_INIT, 0x97, m151, 1},
    {IP_STATIC_TRC_OT_PROCESSED_BULK_NOTIFICATIONS_OBJECTS, 0x100000098, m152, 1},
    {IP_STATIC_TRC_OT_FAILED_GET_FIRST_OBJECT, 0x99, m153, 1},
    {IP_STATIC_TRC_OT_REGISTRATION_FAILED_OBJECT_ERROR, 0x1020000009a, m154, 1},
    {IP_STATIC_TRC_OT, 0x20000009b, m155, 1},
    {IP_STATIC_TRC_OT_UN_REGISTERING_OBJECT, 0x1010000009c, m156, 1},
    {IP_STATIC_TRC_OT_FAILED_GET_OTDB_OBJECT, 0x1010000009d, m157, 1},
    {IP_STATIC_TRC_OT_CONNECTION_RESULT_XAND_CONN, 0x20000009e, m158, 1},
    {IP_STATIC_TRC_OT_OT_RECONNECT_TIMER_FIRED, 0x9f, m159, 1},
    {IP_STATIC_TRC_NHDB_NEXT_HOP_COVERED_IP_ADDRESSES, 0x203000000a0, m160, 1},
    {IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_FAILED_RES, 0x1000000a1, m161, 1},
    {IP_STATIC_TRC_MAIN_TE_HA_ROLE_FAILED, 0x2000000a2, m162, 1},
    {IP_STATIC_TRC_MAIN_TE_ISSU_ROLE_FAILED, 0x2000000a3, m163, 1},
    {IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_INVOKED, 0xa4, m164, 1},
    {IP_STATIC_TRC_MAIN_IP_STATIC_TE_INIT_RES, 0x1000000a5, m165, 1},
    {IP_STATIC_TRC_TE_CONNECTION_CALLBACK_STATE_P2P, 0x2000000a6, m166, 1},
    {IP_STATIC_TRC_TEDB_EXPLICIT_PATH_REF_COUNT, 0x104000000a7, m167, 1},
    {IP_STATIC_TRC_TEDB_DELETE_EXPLICIT_PATH_FAILED, 0x1000000a8, m168, 1},
    {IP_STATIC_TRC_TE_REPLAY_CALLBACK_STATE_P2P, 0x2000000a9, m169, 1},
    {IP_STATIC_TRC_TE_FLUSH_CALLBACK_STATE_P2P, 0x2000000aa, m170, 1},
    {IP_STATIC_TRC_TE_EOD_CALLBACK_STATE_P2P, 0x2000000ab, m171, 1},
    {IP_STATIC_TRC_TECB_EXPLICIT_PATH_STATE_IFHANDLE, 0x105000000ac, m172, 1},
    {IP_STATIC_TRC_TOPO_FAILED_FREE_LOCAL_LABEL, 0x2000000ad, m173, 1},
    {IP_STATIC_TRC_LBLM, 0x2000000ae, m174, 1},
    {IP_STATIC_TRC_LBLM_LBLM_C_APP_REG2_FLAGS_APP_RECOVERY_TIME_SEC, 0x2000000af, m175, 1},
    {IP_STATIC_TRC_LBLM_UNBIND_LBLM, 0xb0, m176, 1},
    {IP_STATIC_TRC_LBLM_BIND_DONE_LBLM, 0xb1, m177, 1},
    {IP_STATIC_TRC_LBLM_2, 0x1000000b2, m178, 1},
    {IP_STATIC_TRC_LBLM_FAILED_LABEL_ALLOC_LABEL, 0x2000000b3, m179, 1},
    {IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_UNSUPPORTED_CTXT, 0x2000000b4, m180, 1},
    {IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_LABEL, 0x1e0006000000b5, m181, 1},
    {IP_STATIC_TRC_LBLM_LABEL_ALLOCATION_REQ_FAILED, 0x1e0007000000b6, m182, 1},
    {IP_STATIC_TRC_LBLM_LABEL_ALLOCATED_REQ, 0x1e0006000000b7, m183, 1},
    {IP_STATIC_TRC_TE_NEW_HA_ROLE_OLD, 0x3000000b8, m184, 1},
    {IP_STATIC_TRC_TE_HA_ROLE_NEW_ISSU, 0x3000000b9, m185, 1},
    {IP_STATIC_TRC_NG_SKIPPING_BIND_BFD_UPDATING, 0x1000000ba, m186, 1},
    {IP_STATIC_TRC_TOPO_FAILED_CREATE_ERROR, 0x2000000bb, m187, 1},
    {IP_STATIC_TRC_NEXT_HOP, 0xf0004000000bc, m188, 1},
    {IP_STATIC_TRC_NEXT_HOP_2, 0xf0005000000bd, m189, 1},
    {IP_STATIC_TRC_SEC_ADDR, 0xf0005000000be, m190, 1},
    {IP_STATIC_TRC_LABEL_CTXT, 0x2000000bf, m191, 1},
    {IP_STATIC_TRC_TELEMETRY_KESTORE_REGISTERING_FAILED, 0xc0, m192, 1},
    {IP_STATIC_TRC_TELEMETRY_DPX_REGISTERING_FAILED, 0xc1, m193, 1},
    {IP_STATIC_TRC_TELEMETRY_KESTORE_LIST_ADD_FAILED, 0xc2, m194, 1},
    {IP_STATIC_TRC_TELEMETRY_KESTORE_DATALIST_ADD_FAILED, 0xc3, m195, 1},
    {IP_STATIC_TRC_TELEMETRY_BAG_ENCODE_FAILED, 0xc4, m196, 1},
    {IP_STATIC_TRC_VTR_IF_TABLE_CB, 0x804000000c5, m197, 1},
    {IP_STATIC_TRC_VTR_IF_TABLE_CB_FAILED, 0x805000000c6, m198, 1},
    {IP_STATIC_TRC_VTR_IF_TABLE_REG_FAILED, 0x404000000c7, m199, 1},
    {IP_STATIC_TRC_VTR_TABLE_ID_DECODE_FAILED, 0x2000000c8, m200, 1},
    {IP_STATIC_TRC_VTR_STEP, 0x2000000c9, m201, 24},
    {IP_STATIC_TRC_VTR_TABLE_CB, 0x804000000ca, m202, 2},
    {IP_STATIC_TRC_VTR_TABLE_CB_FAILED, 0x404000000cb, m203, 1},
    {IP_STATIC_TRC_VTR_EVENT, 0x1000000cc, m204, 13},
    {IP_STATIC_TRC_VTR_TABLE_MDB_ADD_FAILED, 0x103000000cd, m205, 1},
    {IP_STATIC_TRC_VTR_IF_TABLE_MDB_ADD_FAILED, 0x505000000ce, m206, 1},
    {IP_STATIC_TRC_VTR_TABLE_REG_FAILED, 0x304000000cf, m207, 1},
    {IP_STATIC_TRC_IM_SKIPPING_TABLE_REGISTRATION, 0x203000000d0, m208, 1},
    {IP_STATIC_TRC_IM_SKIP_IF_UNREG, 0x203000000d1, m209, 21},
    {IP_STATIC_TRC_IM_FAILED_IF, 0x203000000d2, m210, 1},
    {IP_STATIC_TRC_NOTIF_DEL_TABLE, 0x3000000d3, m211, 7},
    {IP_STATIC_TRC_NOTIF_TOPO_EVENT_FAILED_IF, 0x304000000d4, m212, 1},
    {IP_STATIC_TRC_NOTIF_TABLE_HANDLE_EVENT_ATTR, 0x107000000d5, m213, 1},
    {IP_STATIC_TRC_IFDB_SHIFTED_GL_IDB, 0x103000000d6, m214, 1},
    {IP_STATIC_TRC_NOTIF_IDB_DOESN_T_EXIST, 0x102000000d7, m215, 1},
    {IP_STATIC_TRC_INVALID_IDENTIFIER_OTHER_STATIC, 0x101000000d8, m216, 1},
    {IP_STATIC_TRC_INVALID_PROTOCOL_NAME_OTHER, 0x101000000d9, m217, 1},
    {IP_STATIC_TRC_INVALID_IDENTIFIER_OTHER_STATIC_2, 0x101000000da, m218, 1},
    {IP_STATIC_TRC_NOTIF_PROCESSING_NOT_DONE_IFTB, 0x4000000db, m219, 1},
    {IP_STATIC_TRC_IM_PROCEEDING_THOUGH_IMC_INTERFACE_GET_LOCATION_FAILED, 0x2000000dc, m220, 1},
    {IP_STATIC_TRC_IM_STATIC_MY_NODE_CURRENT_NODE_SAME_PROCEED, 0xdd, m221, 1},
    {IP_STATIC_TRC_MAIN_RPLC_HA, 0x1000000de, m222, 1},
    {IP_STATIC_TRC_ERROR_FAILED_EXTRACT_SYMBOLS_CAPABILITIES, 0x101000000df, m223, 1},
    {IP_STATIC_TRC_IM_STATIC_MY_NODE_CURRENT_NODE_DIFFERENT_NOT, 0xe0, m224, 1},
    {IP_STATIC_TRC_IM_CURRENTNODE_STATICMYNODE, 0x2000000e1, m225, 1},
    {IP_STATIC_TRC_NHDB_DELETE_COUNT, 0x4000000e2, m226, 2},
    {IP_STATIC_TRC_PTV_CONNECT_SUCCESS, 0xe5, m229, 1},
    {IP_STATIC_TRC_PTV_CONNECT_FAILED_LOC, 0x1000000e6, m230, 1},
    {IP_STATIC_TRC_PTV_IP_STATIC_PTV_TUN_NOTIF_CB_INVOKED, 0xe7, m231, 1},
    {IP_STATIC_TRC_PTV_GOT_NOTIF_BSID, 0x2107000000e8, m232, 1},
    {IP_STATIC_TRC_PTV_POLICY_REG_FAILED, 0x1000000e9, m233, 1},
    {IP_STATIC_TRC_PTV_POLICY_REGISTRATION_SUCCESS, 0xea, m234, 1},
    {IP_STATIC_TRC_PTV_CONN_CALLBACK, 0x1000000eb, m235, 1},
    {IP_STATIC_TRC_PTV_PTV_EOD_CB_INVOKED, 0xef, m239, 1},
    {IP_STATIC_TRC_PTV_PATH, 0x1000000f1, m241, 1},
    {IP_STATIC_TRC_MAIN_PTV_HA_ROLE_FAILED, 0x2000000f2, m242, 1},
    {IP_STATIC_TRC_MAIN_PTV_ISSU_ROLE_FAILED, 0x2000000f3, m243, 1},
    {IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NULL, 0xf4, m244, 1},
    {IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_NOT, 0x1000000f5, m245, 1},
    {IP_STATIC_TRC_PTV_NOTIFICATION_RECEIVED_PTV_INVALID, 0xf6, m246, 1},
    {IP_STATIC_TRC_PTV_STATIC_PTV_DB_EMPTY, 0xf7, m247, 1},
    {IP_STATIC_TRC_PTV_REPLAY_CALLBACK_INVOKED, 0xf8, m248, 1},
    {IP_STATIC_TRC_PTV_STATE, 0x1000000f9, m249, 4},
    {IP_STATIC_TRC_PTV_EOD_FAILED, 0x2000000fa, m250, 2},
    {IP_STATIC_TRC_NOTIF_ROUTE_NOT_FOUND, 0x3c0207000000fb, m251, 1},
};

// Taken from the array itself, so it follows when a row is added; the look-up below gets its end
// from it.
const size_t ip_static_trace_catalogue_size = sizeof(ip_static_trace_catalogue) / sizeof(ip_static_trace_catalogue[0]);

// Numbers up to this are looked up in a table; any above, by a search.
static constexpr uint32_t IP_STATIC_TRACE_TABLE_NUMBERS = 4096;

// Returns the row of a message number, or nullptr if there is none. Numbers below 4096 are
// answered from an index, larger ones by a binary search over the catalogue. A row that is found
// may still have no forms, as the unused ones show. The pointer leads into the constant catalogue,
// so it stays valid and must not be freed.
const ip_static_trace_msg *ip_static_trace_catalogue_find(uint32_t number)
{
    // Every record looks its row up: a table by number, built at the first
    // look-up (the numbers are small and nearly dense), answers in one step.
    const ip_static_trace_msg *end = ip_static_trace_catalogue + ip_static_trace_catalogue_size;
    // The lambda runs once, during the first call. C++ makes other threads that arrive meanwhile
    // wait for it to finish, and after that the index is only read, so callers need no lock of
    // their own.
    static const std::vector<const ip_static_trace_msg *> by_number = [end] {
        // Every entry starts out null, so a number that no row uses is answered with nullptr
        // without any further test.
        std::vector<const ip_static_trace_msg *> v(IP_STATIC_TRACE_TABLE_NUMBERS, nullptr);
        // A row numbered 4096 or more is left out here, as it would be stored past the end of the
        // vector. If two rows had the same number, the first would be kept, which is also the one
        // the search below would find.
        for (const ip_static_trace_msg *m = ip_static_trace_catalogue; m != end; m++)
            if (m->number < v.size() && v[m->number] == nullptr)
                v[m->number] = m;
        return v;
    }();
    // For a small number this answer is final: a null entry means there is no such row, and the
    // search is not tried. 4095 is still answered here, and 4096 is the first number to go on.
    if (number < by_number.size())
        return by_number[number];
    // std::lower_bound calls this with the row first and the wanted number second, so the two
    // parameters have different types and cannot change places.
    auto before = [](const ip_static_trace_msg &e, uint32_t n) { return e.number < n; };
    // This is the step that needs the rows in ascending order of number; the index above works in
    // any order. A row out of place could be missed here even though it is in the catalogue.
    const ip_static_trace_msg *m = std::lower_bound(ip_static_trace_catalogue, end, number, before);
    // std::lower_bound gives the first row whose number is not below the wanted one, which may be
    // a larger number or the end. Asked for 5000 with no such row, it yields one of these, so both
    // tests are needed, and the end must be ruled out before m is read.
    return (m != end && m->number == number) ? m : nullptr;
}

const char *ip_static_trace_reason_text(uint8_t list, uint64_t value)
{
    // The position in this array is the list number used in reason(list, slot). The empty first
    // entry takes up number 0, so that reason_r1 is list 1. A new list goes at the end, and its
    // number follows from its place.
    static const struct {
        // The first text of the list, null only for the unused entry 0.
        const char *const *texts;
        // The number of texts, which is also the highest valid value, since values count from 1.
        // It is taken from the array, so adding a text needs no change here.
        size_t count;
    } lists[] = {
        {nullptr, 0},
        {reason_r1, sizeof(reason_r1) / sizeof(reason_r1[0])},
        {reason_r2, sizeof(reason_r2) / sizeof(reason_r2[0])},
        {reason_r3, sizeof(reason_r3) / sizeof(reason_r3[0])},
        {reason_r4, sizeof(reason_r4) / sizeof(reason_r4[0])},
        {reason_r5, sizeof(reason_r5) / sizeof(reason_r5[0])},
        {reason_r6, sizeof(reason_r6) / sizeof(reason_r6[0])},
        {reason_r7, sizeof(reason_r7) / sizeof(reason_r7[0])},
        {reason_r8, sizeof(reason_r8) / sizeof(reason_r8[0])},
    };
    if (list == 0 || list >= sizeof(lists) / sizeof(lists[0]) || value == 0 || value > lists[list].count)
        return "???";
    // Values count from 1 and the array from 0: list 4 with value 2 reads reason_r4[1], "not
    // stale".
    return lists[list].texts[value - 1];
}
