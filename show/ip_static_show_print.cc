// Displays of the show program: each reads one item or one list of the
// operational tree, decodes the records and prints them as fixed-width text.
#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <string>

#include "bag.h"
#include "imc.h"
#include "ip_static_bags.h"
#include "ip_static_common.h"
#include "ip_static_show.h"
#include "kestore.h"

namespace {

// Reads records from the operational tree through the run's source and prints them as text tables.
// The dispatcher at the end picks a display, which builds a path from the settings and the SAFI of
// the pass, fetches one item or walks a list, decodes each record, prints it and then releases
// what the decoder allocated. Long lists are printed while they are read; short ones are copied
// first. Column headers and table titles depend on flags kept in one shared state, which the
// displays clear so that the next pass prints them again.
typedef IP_STATIC_BD(route_bd) route_bd;
typedef IP_STATIC_BD(path_bd) path_bd;
typedef IP_STATIC_BD(idb_bd) idb_bd;
typedef IP_STATIC_BD(nhdb_bd) nhdb_bd;
typedef IP_STATIC_BD(nhdb_bfd_bd) nhdb_bfd_bd;
typedef IP_STATIC_BD(otdb_bd) otdb_bd;
typedef IP_STATIC_BD(tedb_bd) tedb_bd;
typedef IP_STATIC_BD(ptv_db_bd) ptv_db_bd;

// A local label value that means the route has none.
constexpr uint32_t kNoLabel = 0x100001;
// Path status bits read by the route display.
constexpr uint32_t kStatusInstalled = 0x1;
// Tested only when the installed bit is clear, so a path with both bits set is shown as installed.
constexpr uint32_t kStatusWithdrawn = 0x2;
constexpr uint32_t kStatusBestTag = 0x20;
constexpr uint32_t kStatusOutOfSubnet = 0x40;
constexpr uint32_t kStatusNhAndIf = 0x80;
constexpr uint32_t kStatusNhAsPrefix = 0x200;
// BFD rows switch to the wide format for names longer than this.
constexpr size_t kBfdNameWidth = 38;

// Column-header flags, one per display family: set once the header is out,
// cleared again when the display ends.
struct printer_state {
    // A print function sets its flag after writing the column header, and the display that called
    // it clears the flag at the end. Without the clearing, the second SAFI pass would print rows
    // with no header.
    bool policy_hdr, te_hdr, ot_hdr, nh_hdr, bfd_hdr, route_hdr, route_status_hdr;
    // Zero stands for no table printed yet; the displays that use this field set it to zero before
    // their first record.
    uint32_t last_table_id;
    // One byte more than the longest name taken from the command line, for the terminator.
    char last_vrf[IP_STATIC_SHOW_NAME_MAX + 1];
    // Set by the first route printed, so that later routes are preceded by a blank line and the
    // first is not.
    bool route_gap;
};
// Shared by all displays and without locking, so only one display may run at a time.
printer_state g;

// Decoded strings may be null, and printing null with %s is undefined, so they pass through here
// first.
const char *nn(const char *s)
{
    return s != nullptr ? s : "";
}

// The result lies in one of two static buffers used in turn, so two addresses can appear in one
// fprintf. A third call overwrites the first result. Null, or a failed conversion, gives "ERROR".
const char *addr_text(const ip_static_addr_td *a)
{
    static char bufs[2][INET6_ADDRSTRLEN];
    static int turn;
    char *buf = bufs[turn];
    turn ^= 1;
    if (a == nullptr)
        return "ERROR";
#ifdef IP_STATIC_IPV4
    int family = AF_INET;
#else
    int family = AF_INET6;
#endif
    if (inet_ntop(family, a->bytes, buf, sizeof(bufs[0])) == nullptr)
        return "ERROR";
    return buf;
}

// Takes nanoseconds since the epoch and prints local time with milliseconds. The fraction is cut,
// not rounded: 1234567890 ns is second 1 and ".234". Like addr_text it alternates two static
// buffers, so at most two results can be held at once.
const char *time_text(uint64_t ns)
{
    // Twenty bytes fit exactly: 15 characters of date and time, a dot, three digits and the
    // terminator.
    static char bufs[2][20];
    static int turn;
    char *buf = bufs[turn];
    turn ^= 1;
    time_t secs = (time_t)(ns / 1000000000ull);
    struct tm tm;
    char when[16];  // "Dec 17 10:44:54"
    // strftime leaves its buffer undefined when it returns 0, so the text is emptied and only the
    // fraction is printed.
    if (localtime_r(&secs, &tm) == nullptr || strftime(when, sizeof(when), "%b %e %H:%M:%S", &tm) == 0)
        when[0] = '\0';
    snprintf(buf, sizeof(bufs[0]), "%s.%03llu", when, (unsigned long long)((ns % 1000000000ull) / 1000000ull));
    return buf;
}

// Falls back to the stored name when it cannot be translated, and to empty text for null. It
// returns a string object, so a caller using c_str() inside a fprintf call may rely on it until
// that call ends.
std::string display_name(const char *name)
{
    char buf[64];
    if (name == nullptr || imc_display_namestring(name, buf, sizeof(buf), 0) != 0)
        return nn(name);
    return buf;
}

const char *if_state_text(uint32_t v)
{
    static const char *const t[] = {"None", "Down", "Up"};
    return v < 3 ? t[v] : "Unknown";
}
const char *nh_state_text(uint32_t v)
{
    static const char *const t[] = {"Unresolved", "Resolved"};
    return v < 2 ? t[v] : "Unknown";
}
const char *bfd_state_text(uint32_t v)
{
    static const char *const t[] = {"NotReady", "Down", "Up"};
    return v < 3 ? t[v] : "Unknown ";
}
const char *ot_state_text(uint32_t v)
{
    static const char *const t[] = {"Unknown", "Down", "Up"};
    return v < 3 ? t[v] : "Unknown";
}
// Up is 1 and Down is 2 here, the reverse of the interface, BFD and object tables. The tables must
// not be merged.
const char *te_state_text(uint32_t v)
{
    static const char *const t[] = {"Unknown", "Up", "Down"};
    return v < 3 ? t[v] : "Unknown";
}
// The result code is a signed number in the low 32 bits of the field. Codes -7 to 4 are shifted by
// 7 to index the table: 0xffffffff is -1 and gives entry 6, "BATCH_PATH_NOMEM", while 3 gives
// entry 10, "BATCH_PATH_ACTIVE". Others print "UNKNOWN".
const char *rib_result_text(uint64_t raw)
{
    static const char *const t[] = {"BATCH_PATH_NO_ECMP_SUPPORT", "UNKNOWN", "BATCH_PATH_INVALID_COMBINATION",
                                    "BATCH_PATH_TOOMANYPATHS", "BATCH_PATH_INVALID_PARAMETER", "UNKNOWN",
                                    "BATCH_PATH_NOMEM", "BATCH_PATH_NOT_USED", "BATCH_PATH_BACKUP",
                                    "BATCH_PATH_INVALID_TABLE", "BATCH_PATH_ACTIVE", "BATCH_PATH_TABLE_LIMIT"};
    int32_t v = (int32_t)(uint32_t)raw;
    return v >= -7 && v <= 4 ? t[v + 7] : "UNKNOWN";
}
// Values other than 1 read as IPv6; safi_text treats multicast in the same way.
const char *afi_text(uint32_t afi)
{
    return afi == 1 ? "IPv4" : "IPv6";
}
const char *safi_text(uint32_t safi)
{
    return safi == 1 ? "Unicast" : "Multicast";
}

// A key as one path component.
std::string key(const std::string &text)
{
    char *enc = nullptr;
    uint32_t len = 0;
    // If encoding fails the plain text is used, so the lookup still goes ahead. The encoded buffer
    // belongs to this function and is freed once copied by its length.
    if (kestore_string_encode(text.c_str(), &enc, &len) != 0 || enc == nullptr)
        return text;
    std::string r(enc, len);
    free(enc);
    return r;
}

// vrf/{vrf}/{table}/{afi}/{safi}/ and the like, with no length limit.
std::string table_path(const char *top, const ip_static_show_run *run)
{
    // The SAFI comes from the run and not from the settings, because the settings may hold 3 for
    // both. With default names, family 2 and unicast, "ifdb" becomes "ifdb/default/default/2/1/".
    const ip_static_show_settings *s = run->settings;
    return std::string(top) + "/" + key(s->vrf) + "/" + key(s->table) + "/" + std::to_string(s->reg_afi) + "/" +
           std::to_string(run->safi) + "/";
}

// Turns raw bytes into a record. After true, the caller must call bag_free_indirections with the
// same descriptor once it has finished with the record; after false the message is already printed
// and the record must not be used.
template <typename T>
bool decode(FILE *out, std::string_view data, const bag_descriptor_td *d, T *rec)
{
    // Clearing first means that a field the decoder does not fill reads as zero or null, not as
    // stack content.
    memset(rec, 0, sizeof(*rec));
    ekkono rc = bag_decode(data.data(), (uint32_t)data.size(), rec, d);
    if (rc != 0) {
        fprintf(out, "bag_decode failed: 0x%X, %s\n", rc, ekko_strerror(rc));
        return false;
    }
    return true;
}

// Hands each entry of the list at `path` to each(entry) as it is read (false
// from it stops the list). false: nothing to show (the read failed, or the
// list is empty and its walk met no failure).
template <typename Each>
bool each_entry(ip_static_show_run *run, const std::string &path, ekkono *next_error, Each each)
{
    // Records whether the visitor was called at all, since the source's return code does not tell
    // an empty list from a full one.
    bool any = false;
    ekkono rc = run->source->datalist(
        path,
        [&](const ip_static_show_entry_ref &e) {
            any = true;
            return each(e);
        },
        next_error);
    // A walk that failed before its first entry still counts as something to show, so that the
    // caller goes on to print the error. A failed read gives false even if entries were handed out
    // before it.
    return rc == 0 && (any || *next_error != 0);
}

// Reads a short list whole.
bool read_list(ip_static_show_run *run, const std::string &path, std::vector<ip_static_show_entry> *entries,
               ekkono *next_error)
{
    // Name and data are copied because the views end with the visit. Each visit returns true, so
    // the whole list is gathered.
    return each_entry(run, path, next_error, [&](const ip_static_show_entry_ref &e) {
        entries->push_back({std::string(e.name), e.kind, std::string(e.data)});
        return true;
    });
}

// Does nothing for 0, so callers can call it after the entries without a test.
void print_next_error(ip_static_show_run *run, const std::string &path, ekkono rc)
{
    if (rc != 0)
        fprintf(run->out, "kestore_datalist_next failed at path %s with error: 0x%X, %s\n", path.c_str(), rc,
                ekko_strerror(rc));
}

// Prints every record of the list at `path` with print(name, record): a
// record that does not decode is skipped, an entry that is not a record ends
// the list. An empty list prints `empty_text`.
template <typename T, typename Print>
void print_each_record(ip_static_show_run *run, const std::string &path, const bag_descriptor_td *d,
                       const char *empty_text, Print print)
{
    FILE *out = run->out;
    ekkono next_error = 0;
    // Kept outside the visitor so that its storage is reused from one entry to the next.
    std::string name;
    bool any = each_entry(run, path, &next_error, [&](const ip_static_show_entry_ref &e) {
        if (e.kind != KESTORE_KIND_RECORD) {
            fprintf(out, "Invalid datatype from kestore_datalist_next\n");
            return false;
        }
        T rec;
        // True here means skip this record and go on; the decode message has already been printed.
        if (!decode(out, e.data, d, &rec))
            return true;
        name.assign(e.name);
        print(name, rec);
        // Released only after printing, because the strings and arrays being printed hang off the
        // record.
        bag_free_indirections(&rec, d);
        return true;
    });
    // The walk error is not printed on this path: either it is 0, or the read itself failed and
    // the empty text stands for it.
    if (!any) {
        fprintf(out, "%s", empty_text);
        return;
    }
    print_next_error(run, path, next_error);
}

void print_table_title(FILE *out, const char *vrf, uint32_t table_id, uint32_t afi, uint32_t safi)
{
    fprintf(out, "\nVRF: %s Table Id: 0x%x AFI: %s SAFI: %s\n", nn(vrf), table_id, afi_text(afi), safi_text(safi));
}

void print_path_line(FILE *out, const ip_static_path_addr_bd &p)
{
    if (p.prefix == nullptr)
        fprintf(out, "Path info missing\n");
    else
        fprintf(out, "%s/%u\n", addr_text(p.prefix), p.prefix_len);
}

// The star takes the width from the argument list, so an empty string is padded to w spaces.
void print_blanks(FILE *out, std::initializer_list<int> widths)
{
    for (int w : widths)
        fprintf(out, "%-*s", w, "");
}

// Path elements with their VRF column; further elements led by blanks.
void print_vrf_paths(FILE *out, uint32_t n, const ip_static_path_addr_bd *v, std::initializer_list<int> lead)
{
    // The caller has left its row open, so an empty list must still end the line.
    if (n == 0)
        fprintf(out, "\n");
    for (uint32_t i = 0; i < n; i++) {
        // The first element continues the caller's row. Later ones start a new line and need the
        // blanks to reach the VRF column, so lead must add up to the width already printed.
        if (i > 0)
            print_blanks(out, lead);
        fprintf(out, "%-20s", nn(v[i].vrf_name));
        print_path_line(out, v[i]);
    }
}

// Chooses the wording of the title line; the event rows are the same for all four.
enum evt_label { EVT_INTERFACE, EVT_NEXT_HOP, EVT_PATH, EVT_TABLE };

// Prints a title and then one row per event. The length is used only for EVT_PATH, where the name
// is a prefix. Each row starts with a newline, so the last one is closed after the loop.
void print_evt_hist(FILE *out, const evt_hist_info &h, evt_label label, const char *name, int len = 0)
{
    int n = (int)h.evt_entry.evt_entry_len;
    const char *cls = nn(h.evt_class_name);
    switch (label) {
    case EVT_INTERFACE: fprintf(out, "\n%s\n Total entries : %d\n Interface     : %s", cls, n, name); break;
    case EVT_NEXT_HOP: fprintf(out, "\n%s\n Total entries : %d\n Next-Hop     : %s", cls, n, name); break;
    case EVT_PATH: fprintf(out, "\n%s\n Total entries : %d\n Path     : %s/%d", cls, n, name, len); break;
    case EVT_TABLE: fprintf(out, "\n%s\n Total entries : %d\n Table     : %s", cls, n, name); break;
    }
    fprintf(out, "\n| %-25s| %-21s| S, M ", "Event Name", "Time Stamp");
    for (int i = 0; i < n; i++) {
        const evt_hist_entry &e = h.evt_entry.evt_entry_val[i];
        fprintf(out, "\n| %-25s| %-21s| %d, %d", nn(e.evt_name), nn(e.evt_timestamp), (int)e.evt_sticky,
                (int)e.evt_many);
    }
    fprintf(out, "\n");
}

// ---- SR policies, explicit paths, tracked objects ---------------------------

void print_policy(FILE *out, const std::string &name, const ptv_db_bd &r)
{
    // Printed before the first policy only; show_named clears the flag when the display is over.
    if (!g.policy_hdr) {
        fprintf(out, "%-25s%-8s%-14s%-25s%-10s%-20s%-10s\n", "SR-Policy-Name", "State", "Binding-label", "Interface",
                "ifhandle", "VRF", "Paths");
        g.policy_hdr = true;
    }
    // The name is cut at 32 characters but its column is 25 wide, so a name of 25 or more pushes
    // the rest of its row to the right.
    fprintf(out, "%-25s%-8s%-14u%-25s0x%-8x", name.substr(0, 32).c_str(), te_state_text(r.state), r.binding_label,
            interface_name(r.srte_ifh, 0), r.srte_ifh);
    // The widths repeat the columns before VRF. The last, 10, is the "0x" plus the eight-wide
    // handle, and together they give 82 blanks.
    print_vrf_paths(out, r.paths.paths_len, r.paths.paths_val, {25, 8, 14, 25, 10});
    fprintf(out, "Reference count=%u, Internal flags=0x%x\n", r.ref_count, r.flags);
    // A time of zero means no notification has been recorded, and then only the blank separator
    // line is printed.
    if (r.last_policy_time != 0)
        fprintf(out, "Last Policy notification was %s at %s\n\n", te_state_text(r.last_policy_state),
                time_text(r.last_policy_time));
    else
        fprintf(out, "\n");
}

void print_te(FILE *out, const std::string &name, const tedb_bd &r)
{
    if (!g.te_hdr) {
        fprintf(out, "%-20s%-8s%-14s%-20s%-10s%-20s%-10s\n", "Explicit-path", "State", "Binding-lable", "Interface",
                "ifhandle", "VRF", "Paths");
        g.te_hdr = true;
    }
    fprintf(out, "%-20s%-8s%-14u%-20s0x%-8x", name.substr(0, 32).c_str(), te_state_text(r.state), r.binding_label,
            interface_name(r.tunnel_ifh, 0), r.tunnel_ifh);
    // These widths differ from the policy display because the name and interface columns are 20
    // wide here, so a continuation line gets 72 blanks.
    print_vrf_paths(out, r.paths.paths_len, r.paths.paths_val, {20, 8, 14, 20, 10});
    fprintf(out, "Reference count=%u, Internal flags=0x%x\n", r.ref_count, r.flags);
    if (r.last_te_time != 0)
        fprintf(out, "Last TE notification was %s at %s\n\n", te_state_text(r.last_te_state), time_text(r.last_te_time));
    else
        fprintf(out, "\n");
}

void print_ot(FILE *out, const std::string &name, const otdb_bd &r)
{
    if (!g.ot_hdr) {
        fprintf(out, "%-33s%-10s%-20s%-24s\n", "Object", "State", "VRF", "Paths");
        g.ot_hdr = true;
    }
    // Cutting at 32 in a column of 33 keeps at least one blank between the name and the state.
    fprintf(out, "%-33s%-10s", name.substr(0, 32).c_str(), ot_state_text(r.state));
    print_vrf_paths(out, r.paths.paths_len, r.paths.paths_val, {33, 10});
    if (r.last_ot_time != 0)
        fprintf(out, "Last OT notification was %s at %s\n\n", ot_state_text(r.last_ot_state), time_text(r.last_ot_time));
    else
        fprintf(out, "\n");
}

// One named record, or every record of a list, of the three displays above.
template <typename T>
void show_named(ip_static_show_run *run, const char *top, bool one, const bag_descriptor_td *d, const char *absent,
                const char *empty, void (*print)(FILE *, const std::string &, const T &), bool *hdr)
{
    // The flag behind hdr must be the one that print sets, because it is cleared on the way out
    // whatever was found.
    FILE *out = run->out;
    if (one) {
        // The name comes from the user and may hold characters that are special in a path, so it
        // is encoded as one component.
        std::string path = std::string(top) + "/" + key(run->settings->name);
        int32_t kind = KESTORE_KIND_RECORD;
        std::string value;
        if (run->source->get(path, &kind, &value) != 0) {
            fprintf(out, "%s", absent);
        } else {
            T rec;
            if (decode(out, value, d, &rec)) {
                print(out, run->settings->name, rec);
                bag_free_indirections(&rec, d);
            }
        }
    } else {
        // The trailing slash addresses the list below the node, where the branch above addresses
        // one item.
        std::string path = std::string(top) + "/";
        std::vector<ip_static_show_entry> entries;
        ekkono next_error = 0;
        if (!read_list(run, path, &entries, &next_error)) {
            fprintf(out, "%s", empty);
        } else {
            for (const auto &e : entries) {
                // An entry of another kind ends the loop, but a record that fails to decode is
                // only skipped. The walk error is still printed afterwards.
                if (e.kind != KESTORE_KIND_RECORD) {
                    fprintf(out, "Invalid datatype from kestore_datalist_next\n");
                    break;
                }
                T rec;
                if (!decode(out, e.data, d, &rec))
                    continue;
                print(out, e.name, rec);
                bag_free_indirections(&rec, d);
            }
            print_next_error(run, path, next_error);
        }
    }
    *hdr = false;
}

// ---- interfaces ---------------------------------------------------------------

void print_id_list(FILE *out, const char *title, uint32_t n, const uint32_t *ids)
{
    // An empty list leaves out the title as well.
    if (n == 0)
        return;
    fprintf(out, "%-5s%-20s: ", "", title);
    for (uint32_t i = 0; i < n; i++) {
        fprintf(out, "0x%08x ", ids[i]);
        // The line is broken once, after the fourth id, and only if more follow. Nine ids print as
        // four and then five, with blanks in place of the title.
        if (i == 3 && n > 4)
            fprintf(out, "\n%-5s%-20s  ", "", "");
    }
    fprintf(out, "\n");
}

// Unlike the tables above, the column header is repeated for each interface because a block of
// details follows the row. With detail, the reference count and the event history are added.
void print_interface(FILE *out, const std::string &name, const idb_bd &r, bool detail)
{
    fprintf(out, "%-25s%-20s%-10s%-25s \n", "Interface", "VRF", "State", "Paths");
    fprintf(out, "%-25s%-20s%-10s", display_name(name.c_str()).c_str(), nn(r.vrf_name), if_state_text(r.state));
    if (r.paths.paths_len == 0)
        fprintf(out, "\n");
    for (uint32_t i = 0; i < r.paths.paths_len; i++) {
        // The first path sits on the interface's own row; later ones are indented by the three
        // column widths, 55 in all.
        if (i > 0)
            print_blanks(out, {25, 20, 10});
        print_path_line(out, r.paths.paths_val[i]);
    }
    if (detail)
        fprintf(out, "Reference Count(in path with both intf<-->NH):%u\n", r.ref_count);
    // Zero means that no notification was recorded, as in the other displays.
    if (r.last_notif_time != 0)
        fprintf(out, "Last IM notification was %s at %s\n\n", if_state_text(r.last_if_state),
                time_text(r.last_notif_time));
    else
        fprintf(out, "\n");
    if (r.gl_ifh != 0)
        fprintf(out, "%-5s%-20s: 0x%08x\n", "", "Global ifh", r.gl_ifh);
    // The lookup reports an unknown state through err, and the line is then left out because the
    // returned text may not be usable.
    ekkono err = 0;
    const char *im = im_state_reverse_lookup(r.im_state, &err);
    if (err == 0)
        fprintf(out, "%-5s%-20s: %s\n", "", "IM state", im);
    fprintf(out, "%-5s%-20s: %s\n", "", "VTR registration", r.vtr_register ? "Yes" : "No");
    print_id_list(out, "Table IDs", r.tblid_db.tblid_db_len, r.tblid_db.tblid_db_val);
    print_id_list(out, "FR Table IDs", r.fr_tblid_db.fr_tblid_db_len, r.fr_tblid_db.fr_tblid_db_val);
    fprintf(out, "\n");
    if (r.addr_info.addr_info_len != 0) {
        fprintf(out, "%-5s%s:\n", "", "Address Info");
        for (uint32_t i = 0; i < r.addr_info.addr_info_len; i++) {
            const ip_static_addr_info_bd &a = r.addr_info.addr_info_val[i];
            fprintf(out, "%-5s %s/%d\n", "", addr_text(&a.addr), (int)a.prefix_len);
            // Both flags are compared with 1 exactly, so another value prints "False" and
            // "Active".
            fprintf(out, "%-5s Route tag: 0x%08x Flags: 0x%08x Prefix SID: %s [%s]\n", "", a.route_tag, a.flags,
                    a.prefix_sid == 1 ? "True" : "False", a.inactive == 1 ? "Inactive" : "Active");
        }
    }
    fprintf(out, "\n");
    if (detail)
        print_evt_hist(out, r.evt_hist, EVT_INTERFACE, name.c_str());
}

void show_interfaces(ip_static_show_run *run, bool one)
{
    FILE *out = run->out;
    const bag_descriptor_td *d = &IP_STATIC_BD(idb_bd_bag);
    // The same base serves both forms: the list is read at the path itself, and a single interface
    // is the encoded name appended to it.
    std::string base = table_path("ifdb", run);
    if (one) {
        int32_t kind = KESTORE_KIND_RECORD;
        std::string value;
        if (run->source->get(base + key(run->settings->ifname), &kind, &value) != 0) {
            fprintf(out, "The interface is not present in any topology \n");
            return;
        }
        idb_bd rec;
        if (decode(out, value, d, &rec)) {
            // A single interface is shown with detail, so its event history appears here and not
            // in the list form.
            print_interface(out, run->settings->ifname, rec, true);
            bag_free_indirections(&rec, d);
        }
        return;
    }
    print_each_record<idb_bd>(run, base, d, "No routes with interfaces in this topology\n",
                              [&](const std::string &name, const idb_bd &rec) { print_interface(out, name, rec, false); });
}

// ---- next hops and BFD sessions ---------------------------------------------

void print_next_hop(FILE *out, const std::string &name, const nhdb_bd &r, bool detail)
{
    // The title is repeated when the table changes, and clearing the header flag makes the column
    // header follow it. Records of one table in a row share a single title.
    if (r.table_id != g.last_table_id) {
        g.nh_hdr = false;
        g.last_table_id = r.table_id;
        print_table_title(out, r.vrf_name, r.table_id, r.afi, r.safi);
    }
    if (!g.nh_hdr) {
        // The header takes two lines because the BFD columns have two-word names; both lines use
        // the same widths so that the words line up.
        fprintf(out, "%-25s%-11s%-11s%-10s%-10s\n", "", "", "", "BFD", "BFD");
        fprintf(out, "%-25s%-11s%-11s%-10s%-10s\n", "Nexthop", "RIB-State", "Conn-State", "State", "Config");
        g.nh_hdr = true;
    }
    fprintf(out, "%-25s%-11s%-11s", name.c_str(), nh_state_text(r.state), nh_state_text(r.conn_state));
    if (r.paths.paths_len == 0)
        fprintf(out, "%-25s", "None\n");
    for (uint32_t i = 0; i < r.paths.paths_len; i++) {
        // The BFD settings run parallel to the paths by index but may be fewer. A path beyond
        // their end is shown as disabled and the array is not read out of range.
        uint32_t enable = i < r.bfds.bfds_len ? r.bfds.bfds_val[i].enable : 0;
        const char *en = enable == 0 ? "Disable" : "Enable";
        // The BFD state belongs to the next hop and is printed once, while the setting belongs to
        // each path. Both forms put the path at column 67: 25+11+11+10+10 on the first row and
        // 25+11+10+11+10 on the others.
        if (i == 0)
            fprintf(out, "%-10s%-10s", bfd_state_text(r.bfd_state), en);
        else
            fprintf(out, "%-25s%-11s%-10s%-11s%-10s", "", "", "", "", en);
        print_path_line(out, r.paths.paths_val[i]);
    }
    fprintf(out, "RIB notified ifh = 0x%x, Connected ifh = 0x%x\n", r.ifh, r.conn_ifh);
    fprintf(out, "Total count of ip_addresses matching this nhdb for each path: %d\n", (int)r.conn_ref_count);
    if (r.last_rib_time != 0)
        fprintf(out, "Last RIB notification was %s at %s\n", nh_state_text(r.last_rib_state), time_text(r.last_rib_time));
    if (r.last_bfd_time != 0)
        fprintf(out, "Last BFD notification was %s at %s\n\n", bfd_state_text(r.last_bfd_state),
                time_text(r.last_bfd_time));
    else
        fprintf(out, "\n");
    if (detail)
        print_evt_hist(out, r.evt_hist, EVT_NEXT_HOP, name.c_str());
}

void show_next_hops(ip_static_show_run *run, bool one)
{
    FILE *out = run->out;
    const bag_descriptor_td *d = &IP_STATIC_BD(nhdb_bd_bag);
    std::string base = table_path("vrf", run) + "nhdb/";
    // Forgets the table printed by an earlier pass, so the title appears again even if this pass
    // starts with the same table id.
    g.last_table_id = 0;
    if (one) {
        int32_t kind = KESTORE_KIND_RECORD;
        std::string value;
        // The address goes into the path as typed, without key(), so it must be spelled as the
        // store spells it.
        if (run->source->get(base + run->settings->addr_text, &kind, &value) != 0) {
            fprintf(out, "The nexthop is not present in this topology \n");
        } else {
            nhdb_bd rec;
            if (decode(out, value, d, &rec)) {
                print_next_hop(out, run->settings->addr_text, rec, true);
                bag_free_indirections(&rec, d);
            }
        }
    } else {
        std::vector<ip_static_show_entry> entries;
        ekkono next_error = 0;
        if (!read_list(run, base, &entries, &next_error)) {
            fprintf(out, "No routes with nexthops in this topology \n");
        } else {
            for (const auto &e : entries) {
                if (e.kind != KESTORE_KIND_RECORD) {
                    fprintf(out, "Invalid datatype from kestore_datalist_next\n");
                    // The loop goes on here, where the interface and route lists stop at an entry
                    // of another kind.
                    continue;
                }
                nhdb_bd rec;
                if (!decode(out, e.data, d, &rec))
                    continue;
                print_next_hop(out, e.name, rec, false);
                bag_free_indirections(&rec, d);
            }
            print_next_error(run, base, next_error);
        }
    }
    g.nh_hdr = false;
}

void print_bfd(FILE *out, const std::string &name, const nhdb_bfd_bd &r)
{
    // Uses the same table field as the next-hop display, with a header flag of its own.
    if (r.table_id != g.last_table_id) {
        g.bfd_hdr = false;
        g.last_table_id = r.table_id;
        print_table_title(out, r.vrf_name, r.table_id, r.afi, r.safi);
    }
    if (!g.bfd_hdr) {
        fprintf(out, "%-38s%-9s%-8s%-6s%-6s%-6s%-7s%-6s%-38s\n", "Nexthop", "ifh", "State", "Hello", "Mult.", "# Up",
                "# Down", "MH", "MH Src");
        g.bfd_hdr = true;
    }
    // The source address is printed for multihop sessions only. It is the single addr_text call
    // for this row, so its static buffer is still intact in the fprintf below.
    const char *src = r.bfd_multihop ? addr_text(&r.bfd_source) : "NA";
    // A name of 38 characters still uses the narrow row; from 39 on, the first and last columns
    // widen to 46 and 48. Both formats must take the same arguments in the same order, because one
    // argument list serves them.
    const char *fmt = name.size() > kBfdNameWidth ? "%-46s%-9x%-8s%-6u%-6u%-6u%-7u%-6s%-48s\n"
                                                  : "%-38s%-9x%-8s%-6u%-6u%-6u%-7u%-6s%-38s\n";
    fprintf(out, fmt, name.c_str(), r.ifh, bfd_state_text(r.bfd_state), r.bfd_interval, r.bfd_multiplier,
            r.bfd_stat.session_up_cnt, r.bfd_stat.session_down_cnt, r.bfd_multihop ? "Y" : "N", src);
}

void show_bfd(ip_static_show_run *run)
{
    FILE *out = run->out;
    const bag_descriptor_td *d = &IP_STATIC_BD(nhdb_bfd_bd_bag);
    std::string base = table_path("vrf", run) + "bfd/";
    // Empty means all sessions. An address can be given by -M or -R before -O, since the last
    // command letter decides the display and the address stays set.
    const std::string &only = run->settings->addr_text;
    g.last_table_id = 0;
    std::vector<ip_static_show_entry> entries;
    ekkono next_error = 0;
    // When there is nothing to show, nothing is printed, unlike in the other list displays.
    if (read_list(run, base, &entries, &next_error)) {
        for (const auto &e : entries) {
            if (!only.empty() && e.name != only)
                continue;
            if (e.kind != KESTORE_KIND_RECORD) {
                fprintf(out, "Invalid datatype from kestore_datalist_next\n");
                continue;
            }
            nhdb_bfd_bd rec;
            if (decode(out, e.data, d, &rec)) {
                print_bfd(out, e.name, rec);
                bag_free_indirections(&rec, d);
            }
            // With one address asked for, the walk ends at the first match, even if that record
            // did not decode.
            if (!only.empty())
                break;
        }
        print_next_error(run, base, next_error);
    }
    g.bfd_hdr = false;
}

// ---- routes -------------------------------------------------------------------

void print_route(ip_static_show_run *run, const std::string &prefix, int len, const route_bd &r, bool history)
{
    FILE *out = run->out;
    const ip_static_show_settings *s = run->settings;
    // The blank line goes before a route and not after it, so the list does not end with one.
    if (g.route_gap)
        fprintf(out, "\n");
    g.route_gap = true;
    // Tables are told apart by id and VRF name. The comparison stops at 32 characters because the
    // saved name is cut there; comparing in full would make a longer name look new for each route
    // and repeat the title.
    if (r.table_id != g.last_table_id || strncmp(g.last_vrf, nn(r.vrf_name), IP_STATIC_SHOW_NAME_MAX) != 0) {
        // Both flags are cleared together, so whichever form is in use prints its header under the
        // new title.
        g.route_hdr = g.route_status_hdr = false;
        g.last_table_id = r.table_id;
        snprintf(g.last_vrf, sizeof(g.last_vrf), "%s", nn(r.vrf_name));
        print_table_title(out, r.vrf_name, r.table_id, r.afi, r.safi);
        if (s->detail)
            fprintf(out, "  Last path event occured at %s\n", time_text(r.last_tdb_time));
    }
    // The status form and the plain form have different columns, so each keeps its own flag.
    if (s->status && !g.route_status_hdr) {
        fprintf(out, "%-20s%-25s%-20s%-20s%-25s%-35s\n", "Prefix/Len", "Interface", "NextHop", "BFD ", "Explicit-path",
                "Route Installed");
        g.route_status_hdr = true;
    } else if (!s->status && !g.route_hdr) {
        fprintf(out, "%-20s%-25s%-20s%-33s%-20s%-14s%-14s\n", "Prefix/Len", "Interface", "Nexthop", "Object",
                "Explicit-path", "Metrics", "Local-Label");
        g.route_hdr = true;
    }
    for (uint32_t i = 0; i < r.paths.paths_len; i++) {
        const path_bd &p = r.paths.paths_val[i];
        char first[80] = "";
        // Only the first path carries the prefix. Later paths leave it empty, and the padded
        // column keeps them aligned.
        if (i == 0)
            snprintf(first, sizeof(first), "%s/%d ", prefix.c_str(), len);
        fprintf(out, "%-20s", first);
        if (!s->status) {
            char label[16];
            // The reserved value means that no label was assigned and would look like a real
            // number if printed.
            if (p.local_label == kNoLabel)
                snprintf(label, sizeof(label), "No label");
            else
                snprintf(label, sizeof(label), "%d", (int)p.local_label);
            // The temporary string from display_name lives until this call has finished, so taking
            // c_str() inside the argument list is allowed. The bracket holds tag, flags, distance,
            // reference count and metric, in that order.
            fprintf(out, "%-25s%-20s%-33s%-20s[%u/%d/%d/%u/%d]\t%-10s\n",
                    p.interface != nullptr ? display_name(p.interface).c_str() : "None",
                    p.next_hop != nullptr ? addr_text(p.next_hop) : "None", p.object ? p.object : "None",
                    p.exp_path ? p.exp_path : "None", p.path_tag, (int)p.path_flags, (int)p.distance, p.ref_count,
                    (int)p.metric, label);
        } else {
            fprintf(out, "%-25s", p.if_resolved ? "UP" : "DOWN");
            fprintf(out, "%-20s", p.nh_resolved ? "UP" : "DOWN");
            // Values other than 0 and 1 count as up, unlike in bfd_state_text, which has a text
            // for unknown states.
            fprintf(out, "%-20s", p.last_bfd_state == 0 ? "Not Ready" : p.last_bfd_state == 1 ? "DOWN" : "UP");
            fprintf(out, "%-25s", p.path_state == 0 ? "Unknown" : p.path_state == 1 ? "UP" : "DOWN");
            fprintf(out, "%-35s\n", (p.status & kStatusInstalled) ? "YES" : "NO");
            if (p.if_resolved)
                fprintf(out, "  Interface is resolved at %s \n", time_text(p.last_notif_time));
            if (p.nh_resolved)
                fprintf(out, "  NH IP is resolved at %s \n", time_text(p.last_rib_time));
            if (p.last_bfd_state != 0)
                fprintf(out, "  Last BFD status is received at %s \n", time_text(p.last_bfd_time));
            if (p.path_state != 0)
                fprintf(out, "  Last TE notification received at %s \n", time_text(p.last_te_time));
            // One time field serves both events, and the status bits decide which of them it
            // describes. If neither bit is set, no time is printed here.
            if (p.status & kStatusInstalled)
                fprintf(out, "  Route is installed into RIB at %s \n", time_text(p.rib_time));
            else if (p.status & kStatusWithdrawn)
                fprintf(out, "  Route is removed from RIB at %s\n", time_text(p.rib_time));
            fprintf(out, "  Last return value from RIB: %s\n", rib_result_text(p.last_rib_result));
        }
        // Shown only if the path names a VRF of its own that differs from the route's; a null or
        // empty name means there is nothing to report.
        if (p.vrf_name != nullptr && p.vrf_name[0] != '\0' && strcmp(p.vrf_name, nn(r.vrf_name)) != 0)
            fprintf(out, "%-20sfallback to VRF %s\n", "", p.vrf_name);
        if (s->detail) {
            // The same RIB time again, with wider cases: after the two bits, a non-zero version
            // marks some earlier RIB event, and version 0 leaves the time of configuration.
            if (p.status & kStatusInstalled)
                fprintf(out, "  Path is installed into RIB at %s \n", time_text(p.rib_time));
            else if (p.status & kStatusWithdrawn)
                fprintf(out, "  Path is removed from RIB at %s\n", time_text(p.rib_time));
            else if (p.version != 0)
                fprintf(out, "  Last RIB event is at %s\n", time_text(p.rib_time));
            else
                fprintf(out, "  Path is configured at %s\n", time_text(p.rib_time));
            fprintf(out, "  Path version: %u, Path status: 0x%x\n", p.version, p.status);
            if (p.status & kStatusBestTag)
                fprintf(out, "  Path has best tag: %u\n", p.path_tag);
            if (p.status & kStatusOutOfSubnet)
                fprintf(out, "  Path's next-hop is out of subnet of the path's interface.\n");
            if (p.status & kStatusNhAndIf)
                fprintf(out, "  Path contains both next-hop and outbound interface.\n");
            if (p.status & kStatusNhAsPrefix)
                fprintf(out, "  Path contains next-hop as prefix.\n ");
        }
    }
    // The history closes the block after all paths; show_routes asks for it only for a single
    // route.
    if (history)
        print_evt_hist(out, r.evt_hist, EVT_PATH, prefix.c_str(), len);
}

void show_routes(ip_static_show_run *run, bool one)
{
    FILE *out = run->out;
    const bag_descriptor_td *d = &IP_STATIC_BD(route_bd_bag);
    std::string base = table_path("vrf", run) + "topology/";
    // Table id, VRF name and gap flag are cleared together so that the first route of this pass
    // gets its title and no leading blank line.
    g.last_table_id = 0;
    g.last_vrf[0] = '\0';
    g.route_gap = false;
    if (one) {
        const std::string &prefix = run->settings->addr_text;
        int32_t kind = KESTORE_KIND_RECORD;
        std::string value;
        // A route's name in the store is the prefix text, a comma and the decimal length, so "-P
        // 0x40" looks for a name ending in ",64".
        std::string path = base + prefix + "," + std::to_string(run->settings->prefix_len);
        if (run->source->get(path, &kind, &value) != 0) {
            fprintf(out, "The route is not present in this topology \n");
        } else {
            route_bd rec;
            if (decode(out, value, d, &rec)) {
                print_route(run, prefix, (int)run->settings->prefix_len, rec, true);
                bag_free_indirections(&rec, d);
            }
        }
    } else {
        // Printed as the records are read, one at a time.
        ekkono next_error = 0;
        std::string prefix;
        bool any = each_entry(run, base, &next_error, [&](const ip_static_show_entry_ref &e) {
            if (e.kind != KESTORE_KIND_RECORD) {
                fprintf(out, "Invalid datatype from kestore_datalist_next\n");
                return false;
            }
            size_t comma = e.name.find(',');
            // A name without a comma cannot be split into prefix and length, so the entry is
            // passed over without a message.
            if (comma == std::string_view::npos)
                return true;
            route_bd rec;
            if (!decode(out, e.data, d, &rec))
                return true;
            prefix.assign(e.name.substr(0, comma));
            // A view has no terminator, which atoi needs, so the length part is copied to a string
            // first. The split is the reverse of the name built for a single route above.
            print_route(run, prefix, atoi(std::string(e.name.substr(comma + 1)).c_str()), rec, false);
            bag_free_indirections(&rec, d);
            return true;
        });
        // No route was handed out, or the read failed. Names skipped for want of a comma still
        // count as entries, so a list of those alone prints nothing here.
        if (!any)
            fprintf(out, "No routes in this topology");
        else
            print_next_error(run, base, next_error);
    }
    g.route_hdr = g.route_status_hdr = false;
}

// ---- tables and co-location -----------------------------------------------------

void show_tables(ip_static_show_run *run)
{
    FILE *out = run->out;
    std::vector<ip_static_show_entry> entries;
    ekkono next_error = 0;
    // The event flag switches both the list that is read and the record type expected in it, so
    // the path and the decoding below must follow the same flag.
    std::string path = run->settings->events ? "table_events" : "table/0";
    if (!read_list(run, path, &entries, &next_error)) {
        fprintf(out, "No tables created by the process \n");
        return;
    }
    if (!run->settings->events)
        fprintf(out, "%-20s%-20s%-15s%-10s%-10s\n", "VRF", "Table", "Table ID", "AFI", "SAFI");
    for (const auto &e : entries) {
        if (e.kind != KESTORE_KIND_RECORD) {
            fprintf(out, "Invalid datatype from kestore_datalist_next\n");
            break;
        }
        if (run->settings->events) {
            evt_hist_info h;
            // A record that does not decode ends this list, whereas the route and next-hop lists
            // go on with the next one.
            if (!decode(out, e.data, &evt_hist_info_bag, &h))
                break;
            print_evt_hist(out, h, EVT_TABLE, e.name.c_str());
            bag_free_indirections(&h, &evt_hist_info_bag);
        } else {
            ip_static_tdb_bd t;
            if (!decode(out, e.data, &ip_static_tdb_bd_bag, &t))
                break;
            // The "0x" and a width of 13 fill the 15 columns of the Table ID heading.
            fprintf(out, "%-20s%-20s0x%-13x%-10s%-10s\n", nn(t.vrf_name), nn(t.table_name), t.table_id,
                    afi_text(t.afi), safi_text(t.safi));
            bag_free_indirections(&t, &ip_static_tdb_bd_bag);
        }
    }
    print_next_error(run, path, next_error);
}

void show_colocation(ip_static_show_run *run)
{
    FILE *out = run->out;
    const ip_static_show_settings *s = run->settings;
    std::vector<ip_static_show_entry> entries;
    ekkono next_error = 0;
    // The table list serves as an index: it supplies the names and ids from which the path of each
    // co-location record is built.
    if (!read_list(run, "table/0", &entries, &next_error)) {
        fprintf(out, "No table created by the process for                 \n VRF:%s AFI:%s SAFI:%s\n", s->vrf.c_str(),
                afi_text(s->reg_afi), safi_text(run->safi));
        return;
    }
    // The VRF name "all" lifts the filter; with another name the loop ends after the first table
    // that matches.
    bool all = s->vrf == "all";
    for (const auto &e : entries) {
        if (e.kind != KESTORE_KIND_RECORD) {
            fprintf(out, "Invalid datatype from kestore_datalist_next\n");
            break;
        }
        ip_static_tdb_bd t;
        if (!decode(out, e.data, &ip_static_tdb_bd_bag, &t))
            break;
        // The name is compared after decoding because it is part of the record, so a table that is
        // passed over must still be released before going on.
        if (!all && s->vrf != nn(t.vrf_name)) {
            bag_free_indirections(&t, &ip_static_tdb_bd_bag);
            continue;
        }
        char id[16];
        snprintf(id, sizeof(id), "0x%x", t.table_id);
        // Built from the table record and not from the settings, so it also works for "all", where
        // the settings name no single VRF. The last component is the id in hexadecimal, such as
        // "0x1f" for 31.
        std::string path = "vrf/" + key(nn(t.vrf_name)) + "/" + key(nn(t.table_name)) + "/" + std::to_string(t.afi) +
                           "/" + std::to_string(t.safi) + "/colocation/" + id;
        int32_t kind = KESTORE_KIND_RECORD;
        std::string value;
        ip_static_colocation_bd c;
        if (run->source->get(path, &kind, &value) != 0) {
            // Absence is reported for this table and the loop goes on to the release below. A
            // record that is present but does not decode has its message from decode().
            fprintf(out, "Colocation List not present for vrf %s", nn(t.vrf_name));
        } else if (decode(out, value, &ip_static_colocation_bd_bag, &c)) {
            uint32_t n = c.colocation.colocation_len;
            // An empty dependency list prints nothing for the table, not even its title.
            if (n != 0) {
                fprintf(out, "\nVRF: %s Table: %s Table Id: 0x%x AFI: %s SAFI: %s\n", nn(t.vrf_name),
                        nn(t.table_name), t.table_id, afi_text(t.afi), safi_text(t.safi));
                fprintf(out, "Depends upon:\n");
                fprintf(out, "%-20s%-20s%-15s%-10s\n", "VRF", "Table", "Table ID", "Ref_Count");
                for (uint32_t i = 0; i < n; i++) {
                    const ip_static_colocation_node_bd &nd = c.colocation.colocation_val[i];
                    fprintf(out, "%-20s%-20s0x%-13x%-10d\n", nn(nd.vrf_name), nn(nd.table_name), nd.table_id,
                            (int)nd.ref_count);
                }
                fprintf(out, "Total dependency count = %d\n", (int)n);
            }
            bag_free_indirections(&c, &ip_static_colocation_bd_bag);
        }
        // Reached on each of the three outcomes above. It comes last because the path and the
        // titles use strings owned by t.
        bag_free_indirections(&t, &ip_static_tdb_bd_bag);
        if (!all)
            break;
    }
}

// ---- forward-referenced interfaces --------------------------------------------

void print_fridb(FILE *out, const ip_static_fridb_bd &r)
{
    // The name is taken from the record and not from the entry, so the callers pass no name. A
    // null name prints as blanks.
    fprintf(out, "%-25s (0x%08x)\n", display_name(r.if_name).c_str(), r.if_handle);
    fprintf(out, "Table IDs:\n");
    for (uint32_t i = 0; i < r.tblid_db.tblid_db_len; i++) {
        fprintf(out, "0x%08x ", r.tblid_db.tblid_db_val[i]);
        // Breaks after each fourth id: ten ids print as four, four and two.
        if (i % 4 == 3)
            fprintf(out, "\n");
    }
    fprintf(out, "\n");
    fprintf(out, "\n");
}

void show_fridb(ip_static_show_run *run, bool one)
{
    FILE *out = run->out;
    const bag_descriptor_td *d = &IP_STATIC_BD(fridb_bd_bag);
    std::string base = table_path("fridb", run);
    if (one) {
        int32_t kind = KESTORE_KIND_RECORD;
        std::string value;
        // The interface name is encoded here as it is for the interface display, since it may
        // contain path separators.
        if (run->source->get(base + key(run->settings->ifname), &kind, &value) != 0) {
            fprintf(out, "The interface is not present in forward reference DB \n");
            return;
        }
        ip_static_fridb_bd rec;
        if (decode(out, value, d, &rec)) {
            print_fridb(out, rec);
            bag_free_indirections(&rec, d);
        }
        return;
    }
    print_each_record<ip_static_fridb_bd>(run, base, d, "No routes with interfaces in this topology\n",
                                          [&](const std::string &, const ip_static_fridb_bd &rec) { print_fridb(out, rec); });
}

}  // namespace

void ip_static_show_reset_printers(void)
{
    // Zero is also the state at program start, so a reset equals a fresh run. The buffer turns
    // inside addr_text and time_text are not touched, which does no harm as they only choose a
    // buffer.
    memset(&g, 0, sizeof(g));
}

int ip_static_show_call_display_function(ip_static_show_run *run)
{
    FILE *out = run->out;
    switch (run->settings->cmd) {
    case STATIC_SH_INTERFACE: show_interfaces(run, true); break;
    case STATIC_SH_INTERFACES: show_interfaces(run, false); break;
    case STATIC_SH_OBJECT:
    case STATIC_SH_OBJECTS:
        // One call serves both letters: the comparison tells show_named whether to fetch a single
        // record or the list. The flag passed last is the one that the print function sets.
        show_named<otdb_bd>(run, "otdb", run->settings->cmd == STATIC_SH_OBJECT, &IP_STATIC_BD(otdb_bd_bag),
                            "This object is not being tracked by any of the route in thisAFI\n",
                            "No routes with objects in this AFI\n", print_ot, &g.ot_hdr);
        break;
    case STATIC_SH_EXPLICIT_PATH:
    case STATIC_SH_EXPLICIT_PATHS:
        show_named<tedb_bd>(run, "tedb", run->settings->cmd == STATIC_SH_EXPLICIT_PATH, &IP_STATIC_BD(tedb_bd_bag),
                            "This explicit path is not configured in any of the route in this AFI\n",
                            "No routes with explicit paths in this AFI\n", print_te, &g.te_hdr);
        break;
    case STATIC_SH_POLICY:
    case STATIC_SH_POLICIES:
        show_named<ptv_db_bd>(run, "sr_policy", run->settings->cmd == STATIC_SH_POLICY,
                              &IP_STATIC_BD(ptv_db_bd_bag), "The SR Policy is not present in any Topology",
                              "No routes with sr policyin this topology\n", print_policy, &g.policy_hdr);
        break;
    case STATIC_SH_TRACE: {
        const char *names[] = {run->settings->trace_buffer.c_str(), ""};
        // The trace display bypasses the source. It gives the whole command line to the trace
        // reader, together with this program's option letters and the decoder.
        int rc = tlog_show(run->argc, run->argv, IP_STATIC_SHOW_OPTIONS, 0, ip_static_show_trace_decode, names);
        if (rc != 0)
            fprintf(out, "Error calling tlog_show: %d\n", rc);
        break;
    }
    case STATIC_SH_NEXT_HOP: show_next_hops(run, true); break;
    case STATIC_SH_NEXT_HOPS: show_next_hops(run, false); break;
    case STATIC_SH_ROUTE: show_routes(run, true); break;
    case STATIC_SH_ROUTES: show_routes(run, false); break;
    case STATIC_SH_BFD: show_bfd(run); break;
    case STATIC_SH_TABLES: show_tables(run); break;
    case STATIC_SH_COLOCATION: show_colocation(run); break;
    case STATIC_SH_FR_INTERFACE: show_fridb(run, true); break;
    case STATIC_SH_FR_INTERFACES: show_fridb(run, false); break;
    // Reached when no command letter was given, since the command then keeps its initial value.
    default: fprintf(out, "Command not specified\n"); break;
    }
    // Each pass ends with a flush, so its text is handed over before the next pass begins.
    fflush(out);
    return 0;
}
