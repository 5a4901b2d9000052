// platformctl: the operator's and the tests' handle on the platform.
//
//   platformctl [--rundir DIR] VERB [ARGS...]
//
// Each verb is one function in the table below; it talks to platformd's
// services over the socket (control faces) and prints plain lines meant to
// be read by people and grep alike. Verbs of the second table read the run
// directory's files themselves and work without platformd. Errors go to standard error as
// "platformctl: VERB: reason"; the exit status is 0 on success, 1 when
// platformd refused or failed, 2 for a bad command line, and 3 for a commit
// that was kept but not applied everywhere.
#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adrp_al.h"
#include "bag.h"
#include "evt_hist_bags.h"
#include "imc.h"
#include "kestore.h"
#include "kestore_list.h"
#include "kestore_path.h"
#include "kestore_text.h"
#include "platformctl_bfd.h"
#include "platformctl_te.h"
#include "platformctl_labels.h"
#include "platformctl_track.h"
#include "platformctl_srpce.h"
#include "platformctl_telemetry.h"
#include "platformctl_rib.h"
#include "platformctl_upgrade.h"
#include "platformctl_verb.h"
#include "ship.h"
#include "sr_control_proto.h"
#include "sr_debug_proto.h"
#include "sr_faults_proto.h"
#include "sr_im_proto.h"
#include "sr_paths.h"
#include "sr_registry_proto.h"
#include "sr_store_items.h"
#include "sr_store_proto.h"
#include "sr_sysmgr_proto.h"
#include "sr_transport.h"
#include "sr_wire.h"
#include "tlog.h"

namespace {

// EXIT_NOT_APPLIED: a commit was kept as the running configuration, but a
// verifier failed to apply some of it, or did not confirm its apply.
enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_NOT_APPLIED = 3 };

// What a verb function works with. main() fills it and, before it runs the verb, checks the number
// of arguments against the verb's table entry, so a verb may index args up to its min_args without
// a check of its own. The args are views into argv, which lives as long as the process.
struct verb_ctx {
    const char *verb;
    std::vector<std::string_view> args;
    // Null for the verbs of k_local_verbs, which run before main() opens a connection. ask()
    // dereferences it, so those verbs must not call ask().
    std::shared_ptr<sr_connection> conn;
};

// Returns the exit status so that a verb can report and leave in one statement. The format
// attribute lets the compiler check the arguments; a string_view has to be passed as "%.*s" with
// an int length and its data.
int fail(const verb_ctx &v, const char *format, ...) __attribute__((format(printf, 2, 3)));
int fail(const verb_ctx &v, const char *format, ...)
{
    fprintf(stderr, "platformctl: %s: ", v.verb);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return EXIT_FAILED;
}

int usage_error(const verb_ctx &v, const char *format, ...) __attribute__((format(printf, 2, 3)));
int usage_error(const verb_ctx &v, const char *format, ...)
{
    fprintf(stderr, "platformctl: %s: ", v.verb);
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return EXIT_USAGE;
}

using platformctl_verb::nothing;
using platformctl_verb::parse_u32;

// Asks one question of a service (platformctl_verb::ask): 0 or the exit
// status, the failure printed.
template <class Request, class Reply = platformctl_verb::nothing>
int ask(verb_ctx &v, uint16_t service, uint16_t operation, const Request &request, Reply *answer = nullptr)
{
    // The result is zero on success, so callers return any nonzero value at once and read the
    // answer only after that test.
    return platformctl_verb::ask(platformctl_verb::ctx{v.verb, v.args, *v.conn}, service, operation, request, answer);
}

// --- Verbs ---------------------------------------------------------------------

int verb_ps(verb_ctx &v)
{
    sr_sysmgr_list_reply list;
    if (int rc = ask(v, SR_SVC_SYSMGR, SR_SYSMGR_OP_LIST, nothing{}, &list))
        return rc;
    auto yes = [](bool b) { return b ? "yes" : "no"; };
    // A process started by its path gave the whole path as its name: the
    // last component names it (as it does on the command line of the verbs).
    std::vector<std::string> names;
    int width = 24;  // wider when a name is longer
    for (const sr_sysmgr_process_row &p : list.processes) {
        std::string_view name = p.name;
        // A name that ends in a slash is kept whole, since cutting after the slash would leave
        // nothing: "/opt/x" becomes "x", but "/opt/" stays.
        size_t slash = name.find_last_of('/');
        if (slash != std::string_view::npos && slash + 1 < name.size())
            name.remove_prefix(slash + 1);
        // Names are measured in their escaped form, as they are printed, and all of them before
        // the header, which already needs the final column width.
        names.push_back(sr_escape_controls(name));
        width = std::max(width, (int)names.back().size());
    }
    printf("%-*s %8s %-10s %-5s %-9s %-7s %s\n", width, "PROCESS", "PID", "REGISTERED", "READY", "AVAILABLE",
           "CLEANUP", "ROLE");
    for (size_t i = 0; i < list.processes.size(); i++) {
        const sr_sysmgr_process_row &p = list.processes[i];
        printf("%-*s %8u %-10s %-5s %-9s %-7s %u\n", width, names[i].c_str(), p.pid, yes(p.registered), yes(p.ready),
               yes(p.available), yes(p.cleanup_registered), p.role);
    }
    return EXIT_OK;
}

int verb_role(verb_ctx &v)
{
    uint32_t role;
    if (!parse_u32(v.args[1], &role))
        return usage_error(v, "role must be a number (1 active, 2 standby), not '%.*s'", (int)v.args[1].size(),
                           v.args[1].data());
    return ask(v, SR_SVC_SYSMGR, SR_SYSMGR_OP_SET_ROLE, sr_sysmgr_set_role_msg{v.args[0], role});
}

int verb_cleanup(verb_ctx &v)
{
    uint32_t value;
    if (!parse_u32(v.args[1], &value))
        return usage_error(v, "value must be a 32-bit number, not '%.*s'", (int)v.args[1].size(), v.args[1].data());
    return ask(v, SR_SVC_SYSMGR, SR_SYSMGR_OP_CLEANUP, sr_sysmgr_send_cleanup_msg{v.args[0], value});
}

int verb_set(verb_ctx &v)
{
    return ask(v, SR_SVC_CONTROL, SR_CONTROL_OP_SET, sr_control_set_msg{v.args[0], v.args[1]});
}

int verb_get(verb_ctx &v)
{
    sr_control_settings_reply all;
    if (int rc = ask(v, SR_SVC_CONTROL, SR_CONTROL_OP_GET, sr_control_get_msg{v.args.empty() ? std::string_view() : v.args[0]}, &all))
        return rc;
    for (const sr_control_setting &s : all.settings) {
        std::string value = sr_escape_controls(s.value);
        // Without an argument each line carries the setting's name. With one, only the value is
        // printed, so a script can take the output as it is.
        if (v.args.empty())
            printf("%.*s %s\n", (int)s.name.size(), s.name.data(), value.c_str());
        else
            printf("%s\n", value.c_str());
    }
    return EXIT_OK;
}

int verb_fail(verb_ctx &v)
{
    // How often the operation is to fail: -1 for always, 0 for off, otherwise that many times. A
    // number must fit the positive half of int32_t, as a larger one would turn negative in the
    // cast: 0xFFFFFFFF would become -1 and mean always. A typed 0 is refused; off is the word for
    // it.
    int32_t count;
    std::string_view mode = v.args[2];
    uint32_t n;
    if (mode == "once")
        count = 1;
    else if (mode == "always")
        count = -1;
    else if (mode == "off")
        count = 0;
    else if (parse_u32(mode, &n) && n > 0 && n <= 0x7FFFFFFF)
        count = (int32_t)n;
    else
        return usage_error(v, "expected once, a count, always or off, not '%.*s'", (int)mode.size(), mode.data());
    // Code 0 is what goes out when none is given, so a typed 0 is refused instead of being taken
    // for no code.
    uint32_t code = 0;
    if (v.args.size() > 3 && (!parse_u32(v.args[3], &code) || code == 0))
        return usage_error(v, "code must be a nonzero 32-bit number, not '%.*s'", (int)v.args[3].size(),
                           v.args[3].data());
    return ask(v, SR_SVC_CONTROL, SR_CONTROL_OP_FAIL, sr_control_fail_msg{v.args[0], v.args[1], count, code});
}

int verb_log(verb_ctx &v)
{
    sr_control_log_reply log;
    if (int rc = ask(v, SR_SVC_CONTROL, SR_CONTROL_OP_LOG_READ, nothing{}, &log))
        return rc;
    for (std::string_view line : log.lines)
        printf("%.*s\n", (int)line.size(), line.data());
    return EXIT_OK;
}

// --- The VRF and table registry ---------------------------------------------------

int malformed(verb_ctx &v)
{
    // For an answer that was decoded but breaks what the verb needs, such as a result list of the
    // wrong length. It exits with 1, like other failures.
    return fail(v, "malformed answer from platformd");
}

// Leaves *afi alone when the word is unknown, so the caller must check the result before it uses
// the number. afi_name() is the inverse; the two have to be kept in step.
bool parse_afi(std::string_view text, uint32_t *afi)
{
    if (text == "ipv4")
        *afi = 1;
    else if (text == "ipv6")
        *afi = 2;
    else
        return false;
    return true;
}

bool parse_safi(std::string_view text, uint32_t *safi)
{
    if (text == "unicast")
        *safi = 1;
    else if (text == "multicast")
        *safi = 2;
    else
        return false;
    return true;
}

const char *afi_name(uint32_t afi)
{
    return afi == 1 ? "ipv4" : afi == 2 ? "ipv6" : "?";
}

const char *safi_name(uint32_t safi)
{
    return safi == 1 ? "unicast" : safi == 2 ? "multicast" : "?";
}

int verb_vrf(verb_ctx &v)
{
    std::string_view what = v.args[0];
    if (what != "define" && what != "delete")
        return usage_error(v, "expected define or delete, not '%.*s'", (int)what.size(), what.data());
    sr_registry_vrf_name name{std::string(v.args[1])};
    if (what == "delete")
        return ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_VRF_DELETE, name);
    sr_registry_id vrfid;
    if (int rc = ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_VRF_DEFINE, name, &vrfid))
        return rc;
    printf("0x%08x\n", vrfid.id);
    return EXIT_OK;
}

int verb_table(verb_ctx &v)
{
    std::string_view what = v.args[0];
    if (what != "define" && what != "delete")
        return usage_error(v, "expected define or delete, not '%.*s'", (int)what.size(), what.data());
    // safi starts at 1, unicast, and keeps that value when the fifth argument is left out. afi has
    // no default, because the table's range makes the fourth argument mandatory.
    uint32_t afi, safi = 1;
    if (!parse_afi(v.args[3], &afi))
        return usage_error(v, "expected ipv4 or ipv6, not '%.*s'", (int)v.args[3].size(), v.args[3].data());
    if (v.args.size() > 4 && !parse_safi(v.args[4], &safi))
        return usage_error(v, "expected unicast or multicast, not '%.*s'", (int)v.args[4].size(), v.args[4].data());
    sr_registry_table_names names{std::string(v.args[1]), std::string(v.args[2]), afi, safi};
    if (what == "delete")
        return ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_TABLE_DELETE, names);
    sr_registry_id tableid;
    if (int rc = ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_TABLE_DEFINE, names, &tableid))
        return rc;
    // Printed alone and in 0x-hex, a form that intf-table takes back as its table id.
    printf("0x%08x\n", tableid.id);
    return EXIT_OK;
}

int verb_tables(verb_ctx &v)
{
    sr_registry_list list;
    if (int rc = ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_LIST, nothing{}, &list))
        return rc;
    for (const sr_registry_vrf &vrf : list.vrfs)
        printf("vrf %s 0x%08x\n", vrf.name.c_str(), vrf.vrfid);
    for (const sr_registry_table &t : list.tables)
        printf("table 0x%08x %s %s %s %s vrfid 0x%08x\n", t.tableid, t.vrf.c_str(), t.table.c_str(), afi_name(t.afi),
               safi_name(t.safi), t.vrfid);
    for (const sr_registry_binding &b : list.bindings)
        printf("binding 0x%x 0x%08x %s\n", b.ifhandle, b.tableid, b.ifname.c_str());
    return EXIT_OK;
}

int verb_intf_table(verb_ctx &v)
{
    std::string_view what = v.args[0];
    uint32_t ifhandle, tableid = 0;
    if (!parse_u32(v.args[1], &ifhandle) || ifhandle == 0)
        return usage_error(v, "interface handle must be a nonzero number, not '%.*s'", (int)v.args[1].size(),
                           v.args[1].data());
    // tableid stays 0 when the argument is left out. For unbind that stands for every table, so
    // bind has to insist on a third argument below instead of sending the 0.
    if (v.args.size() > 2 && !parse_u32(v.args[2], &tableid))
        return usage_error(v, "table id must be a number, not '%.*s'", (int)v.args[2].size(), v.args[2].data());
    if (what == "bind") {
        if (v.args.size() < 3)
            return usage_error(v, "bind needs a table id");
        std::string ifname(v.args.size() > 3 ? v.args[3] : std::string_view());
        return ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_INTF_BIND, sr_registry_intf_bind{ifhandle, tableid, ifname});
    }
    if (what == "unbind") {
        // The verb table allows four arguments for the sake of bind's interface name, so unbind
        // has to refuse the fourth one itself.
        if (v.args.size() > 3)
            return usage_error(v, "unbind takes an interface handle and at most a table id");
        return ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_INTF_UNBIND, sr_registry_intf_unbind{ifhandle, tableid});
    }
    return usage_error(v, "expected bind or unbind, not '%.*s'", (int)what.size(), what.data());
}

// One line per registration: the handle, what its kind covers, then the filters common to every
// kind. A kind without a case prints as its number, and an empty table name as "*".
void print_registration(const sr_registry_registration &reg)
{
    const sr_registry_row &row = reg.row;
    printf("  0x%llx ", (unsigned long long)reg.handle);
    switch (row.kind) {
    case SR_REGISTRY_ROW_TBL_BY_VR:
        printf("tables");
        break;
    case SR_REGISTRY_ROW_TBL_BY_VRF_NAME:
        printf("table %s", row.vrf.c_str());
        break;
    case SR_REGISTRY_ROW_INTF_TBL_ALL:
        printf("intf-tables");
        break;
    case SR_REGISTRY_ROW_INTF_TBL_BY_IFH:
        printf("intf-tables 0x%x", row.ifhandle);
        break;
    default:
        printf("kind %u", row.kind);
    }
    printf(" name %s afi 0x%x safi 0x%x flags 0x%x\n", row.table.empty() ? "*" : row.table.c_str(), row.afi_filter,
           row.safi_filter, row.flags);
}

int registry_clients(verb_ctx &v)
{
    sr_registry_clients list;
    if (int rc = ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_LIST_CLIENTS, nothing{}, &list))
        return rc;
    for (const sr_registry_client &c : list.clients) {
        printf("client %s[%u] connection %llu registrations %zu\n", c.name.c_str(), c.pid,
               (unsigned long long)c.connection, c.registrations.size());
        for (const sr_registry_registration &reg : c.registrations)
            print_registration(reg);
    }
    return EXIT_OK;
}

void print_ids(const std::vector<uint32_t> &ids)
{
    for (uint32_t id : ids)
        printf(" 0x%08x", id);
    printf("\n");
}

int registry_producers(verb_ctx &v)
{
    sr_registry_producers list;
    if (int rc = ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_LIST_PRODUCERS, nothing{}, &list))
        return rc;
    for (const sr_registry_producer &p : list.producers) {
        printf("producer %s[%u] connection %llu\n", p.name.c_str(), p.pid, (unsigned long long)p.connection);
        for (const sr_registry_burst &b : p.bursts) {
            // Number 0 marks changes that belong to no burst, so there is no open or closed state
            // to show.
            if (b.number == 0)
                printf("  outside a burst, kind %u\n", b.kind);
            else
                printf("  burst %llu kind %u %s\n", (unsigned long long)b.number, b.kind, b.open ? "open" : "closed");
            for (const sr_registry_tdl_change &c : b.changes) {
                printf("    op %u table 0x%08x list", c.op, c.tableid);
                print_ids(c.tableids);
            }
        }
        for (const sr_registry_colocation &c : p.colocation) {
            printf("  colocation 0x%08x:", c.tableid);
            print_ids(c.tableids);
        }
    }
    return EXIT_OK;
}

// --- Interfaces (the interface manager) -----------------------------------------------

// "ADDRESS/LEN" (or "ADDRESS" when the length may be left out) of either family.
bool parse_prefix(std::string_view text, bool need_len, sr_im_change *c)
{
    // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
    // The change is written while parsing goes on, so after a false result its address fields may
    // be partly filled and must not be sent.
    std::string copy(text);
    size_t slash = copy.find('/');
    std::string addr = copy.substr(0, slash);
    uint32_t afi = addr.find(':') != std::string::npos ? SR_IM_AFI_IPV6 : SR_IM_AFI_IPV4;
    if (inet_pton(afi == SR_IM_AFI_IPV4 ? AF_INET : AF_INET6, addr.c_str(), c->addr) != 1)
        return false;
    c->afi = afi;
    // Without a slash the length stays 0 and need_len decides: "addr add" refuses the text, "addr
    // del" goes on. With a slash the length may reach 32 for IPv4 and 128 for IPv6, so "/33" fails
    // on an IPv4 address and passes on an IPv6 one.
    c->prefix_len = 0;
    if (slash == std::string::npos)
        return !need_len;
    uint32_t len;
    if (!parse_u32(std::string_view(copy).substr(slash + 1), &len) || len > (afi == SR_IM_AFI_IPV4 ? 32u : 128u))
        return false;
    c->prefix_len = (uint8_t)len;
    return true;
}

// Sends a batch of exactly one change and therefore insists on exactly one result before reading
// results[0]. ifhandle may be null; among the callers only "create" wants the handle back.
int intf_apply(verb_ctx &v, const sr_im_change &c, uint32_t *ifhandle)
{
    sr_im_apply_reply out;
    if (int rc = ask(v, SR_SVC_IMGR, SR_IM_OP_APPLY, sr_im_apply_request{{c}}, &out))
        return rc;
    if (out.results.size() != 1)
        return malformed(v);
    if (ifhandle != nullptr)
        *ifhandle = out.results[0].ifhandle;
    return EXIT_OK;
}

int intf_show(verb_ctx &v)
{
    sr_im_show_reply out;
    if (int rc = ask(v, SR_SVC_IMGR, SR_IM_OP_SHOW, sr_im_show_request{v.args.size() > 1 ? std::string(v.args[1]) : ""}, &out))
        return rc;
    for (const sr_im_show_intf &i : out.intfs) {
        printf("%s 0x%x %s", i.name.c_str(), i.ifhandle, i.state == IMC_STATE_UP ? "up" : "down");
        for (uint32_t id : i.tableids)
            printf(" 0x%08x", id);
        printf("\n");
        for (const sr_im_show_addr &a : i.addrs) {
            char text[INET6_ADDRSTRLEN];
            inet_ntop(a.afi == SR_IM_AFI_IPV4 ? AF_INET : AF_INET6, a.addr.addr, text, sizeof(text));
            // An IPv4 address counts as secondary when the primary flag is missing; intf_addr()
            // sets that flag unless "secondary" was typed. IPv6 addresses are not marked here.
            bool secondary = a.afi == SR_IM_AFI_IPV4 && (a.addr.flags & ADRP_AL_ADDR_PRIMARY) == 0;
            printf("  %s/%u tag %u%s%s\n", text, a.addr.prefix_len, a.addr.tag, secondary ? " secondary" : "",
                   (a.addr.flags & ADRP_AL_ADDR_INACTIVE) != 0 ? " inactive" : "");
        }
    }
    return EXIT_OK;
}

// intf addr add <name> <address/len> [tag N] [secondary] [inactive]
// intf addr del <name> <address[/len]>
int intf_addr(verb_ctx &v)
{
    // The verb table asks for only one argument, so the words this form needs are counted here
    // before args[1] to args[3] are read.
    if (v.args.size() < 4)
        return usage_error(v, "addr needs add or del, an interface name and an address");
    std::string_view what = v.args[1];
    sr_im_change c;
    c.name = std::string(v.args[2]);
    bool add = what == "add";
    if (!add && what != "del")
        return usage_error(v, "expected addr add or addr del, not '%.*s'", (int)what.size(), what.data());
    if (!parse_prefix(v.args[3], add, &c))
        return usage_error(v, "'%.*s' is not an address%s", (int)v.args[3].size(), v.args[3].data(),
                           add ? " with its prefix length" : "");
    if (!add) {
        if (v.args.size() > 4)
            return usage_error(v, "addr del takes an interface name and an address");
        c.op = SR_IM_CHANGE_ADDR_DEL;
        return intf_apply(v, c, nullptr);
    }
    c.op = SR_IM_CHANGE_ADDR_ADD;
    bool secondary = false;
    for (size_t n = 4; n < v.args.size(); n++) {
        std::string_view word = v.args[n];
        // The number after "tag" is parsed into c.tag inside the condition, and n then skips it. A
        // tag with no number, or a bad one, falls through to the usage error, which names "tag" as
        // the wrong word.
        if (word == "tag" && n + 1 < v.args.size() && parse_u32(v.args[n + 1], &c.tag))
            n++;
        else if (word == "secondary")
            secondary = true;
        else if (word == "inactive")
            c.flags |= ADRP_AL_ADDR_INACTIVE;
        else
            return usage_error(v, "expected tag N, secondary or inactive, not '%.*s'", (int)word.size(), word.data());
    }
    // Decided after the loop because "secondary" may stand anywhere among the options. An IPv4
    // address without that word is sent as primary.
    if (c.afi == SR_IM_AFI_IPV4 && !secondary)
        c.flags |= ADRP_AL_ADDR_PRIMARY;
    return intf_apply(v, c, nullptr);
}

int verb_intf(verb_ctx &v)
{
    std::string_view what = v.args[0];
    if (what == "show")
        return v.args.size() <= 2 ? intf_show(v) : usage_error(v, "show takes at most an interface name");
    if (what == "restart") {
        return ask(v, SR_SVC_IMGR, SR_IM_OP_RESTART, nothing{});
    }
    if (what == "addr")
        return intf_addr(v);
    // The words with argument forms of their own have returned by now. The three that remain share
    // the check that args[1] exists and the change that carries it as the name.
    if (what != "create" && what != "delete" && what != "state")
        return usage_error(v, "expected create, delete, state, addr, show or restart, not '%.*s'", (int)what.size(),
                           what.data());
    if (v.args.size() < 2)
        return usage_error(v, "%.*s needs an interface name", (int)what.size(), what.data());
    sr_im_change c;
    c.name = std::string(v.args[1]);
    if (what == "create") {
        c.op = SR_IM_CHANGE_CREATE;
        // The location is IMC_NODE_NONE unless one is given. The type travels in c.value, the
        // field that holds up or down for a state change, and is limited to 16 bits.
        c.location = IMC_NODE_NONE;
        if (v.args.size() > 4)
            return usage_error(v, "create takes a name, a type and a location");
        if (v.args.size() > 2 && (!parse_u32(v.args[2], &c.value) || c.value > 0xFFFF))
            return usage_error(v, "type must be a number below 65536, not '%.*s'", (int)v.args[2].size(),
                               v.args[2].data());
        if (v.args.size() > 3 && !parse_u32(v.args[3], &c.location))
            return usage_error(v, "location must be a node number, not '%.*s'", (int)v.args[3].size(),
                               v.args[3].data());
        uint32_t ifhandle = 0;
        int rc = intf_apply(v, c, &ifhandle);
        // The handle is printed only when the change went through; otherwise the failure is
        // already on standard error and rc is passed on.
        if (rc == EXIT_OK)
            printf("0x%x\n", ifhandle);
        return rc;
    }
    if (what == "delete") {
        if (v.args.size() > 2)
            return usage_error(v, "delete takes an interface name");
        c.op = SR_IM_CHANGE_DELETE;
        return intf_apply(v, c, nullptr);
    }
    // Any argument count other than 3 yields an empty state, which fails the comparison below. One
    // message thus covers a missing, a wrong and a surplus word.
    std::string_view state = v.args.size() == 3 ? v.args[2] : std::string_view();
    if (state != "up" && state != "down")
        return usage_error(v, "state takes an interface name and up or down");
    c.op = SR_IM_CHANGE_STATE;
    c.value = state == "up" ? IMC_STATE_UP : IMC_STATE_DOWN;
    return intf_apply(v, c, nullptr);
}

int verb_registry(verb_ctx &v)
{
    std::string_view what = v.args[0];
    if (what == "clients")
        return registry_clients(v);
    if (what == "producers")
        return registry_producers(v);
    if (what == "restart") {
        return ask(v, SR_SVC_REGISTRY, SR_REGISTRY_OP_RESTART, nothing{});
    }
    return usage_error(v, "expected clients, producers or restart, not '%.*s'", (int)what.size(), what.data());
}


// Reads the trace buffer's file directly: it needs no platformd and works
// after the writing process has gone.
int verb_trace(verb_ctx &v)
{
    std::string name(v.args[0]);
    // The result is a negative errno, so its sign is turned for strerror. An unusable name counts
    // as a command line error, status 2, while a buffer that does not exist is a failure, status
    // 1.
    int rc = tlog_dump(name.c_str(), stdout);
    if (rc == -ENOENT)
        return fail(v, "no trace buffer '%s'", name.c_str());
    if (rc == -EINVAL)
        return usage_error(v, "'%s' is not a trace buffer name", name.c_str());
    if (rc != 0)
        return fail(v, "cannot read trace buffer '%s': %s", name.c_str(), strerror(-rc));
    return EXIT_OK;
}

// Reads the process's statistics file directly: it needs no platformd and
// works after the process has gone.
int verb_counters(verb_ctx &v)
{
    std::string process(v.args[0]);
    std::vector<ship_process_view> views;
    // A nonzero code is reported as a name that cannot be used, status 2. A usable name without
    // counters comes back as an empty list and ends with status 1. A name may yield several views,
    // each printed with its own pid.
    if (ekkono rc = ship_read_process(process.c_str(), &views))
        return usage_error(v, "'%s' cannot be a process name (%s)", process.c_str(), ekko_strerror(rc));
    if (views.empty())
        return fail(v, "no counters registered by process '%s'", process.c_str());
    for (const ship_process_view &p : views) {
        printf("%s pid %u %s\n", p.process.c_str(), p.pid, p.running ? "running" : "exited");
        for (const ship_group_view &g : p.groups) {
            printf("  group %u %s %s\n", g.group_id, g.component.c_str(), g.feature.c_str());
            for (const ship_counter_view &c : g.counters)
                printf("    %-20s %10u\n", c.name.c_str(), c.value);
        }
    }
    return EXIT_OK;
}

int debug_list(verb_ctx &v)
{
    sr_debug_list_reply list;
    if (int rc = ask(v, SR_SVC_DEBUG, SR_DEBUG_OP_LIST, sr_debug_list_msg{v.args[0]}, &list))
        return rc;
    for (const sr_debug_option &o : list.options)
        printf("%s %s\n", sr_escape_controls(o.name).c_str(), o.on ? "on" : "off");
    return EXIT_OK;
}

int verb_debug(verb_ctx &v)
{
    if (v.args.size() == 1)
        return debug_list(v);
    // Two arguments, a process and an option without on or off, pass the verb table's range of 1
    // to 3 and are caught here.
    if (v.args.size() != 3 || (v.args[2] != "on" && v.args[2] != "off"))
        return usage_error(v, "expected <process> [<option> on|off]");
    return ask(v, SR_SVC_DEBUG, SR_DEBUG_OP_SET, sr_debug_set_msg{v.args[0], v.args[1], v.args[2] == "on"});
}

int verb_fault(verb_ctx &v)
{
    // "off" takes the place of count and mode, so it is looked for only when there are three
    // arguments. Count and mode then stay 0, and the message's third field, !off, tells the
    // service whether to arm or disarm.
    bool off = v.args.size() == 3 && v.args[2] == "off";
    uint32_t count = 0, mode = 0;
    if (!off) {
        if (v.args.size() != 4)
            return usage_error(v, "expected <process> <name|index> <count> <mode>, or off in place of count and mode");
        // The message carries the count as uint16_t: without this limit the cast below would turn
        // 65536 into 0.
        if (!parse_u32(v.args[2], &count) || count > 0xFFFF)
            return usage_error(v, "count must be a number from 0 to 65535, not '%.*s'", (int)v.args[2].size(),
                               v.args[2].data());
        if (!parse_u32(v.args[3], &mode))
            return usage_error(v, "mode must be a 32-bit number, not '%.*s'", (int)v.args[3].size(), v.args[3].data());
    }
    sr_faults_arm_reply armed;
    if (int rc = ask(v, SR_SVC_FAULTS, SR_FAULTS_OP_ARM, sr_faults_arm_msg{v.args[0], v.args[1], !off, (uint16_t)count, mode}, &armed))
        return rc;
    std::string registration = sr_escape_controls(armed.registration);
    if (off)
        printf("%s point %u off\n", registration.c_str(), armed.index);
    else
        printf("%s point %u armed count %u mode 0x%x\n", registration.c_str(), armed.index, count, mode);
    return EXIT_OK;
}

// --- The data store ------------------------------------------------------------

// The whole of a file: a commit file may hold hundreds of thousands of
// lines. A regular file is mapped where the kernel already holds it, so
// none of it is copied and no memory is written for it: on some machines
// writing memory for the first time costs more than the parse. Anything
// else (a pipe) is read into one buffer, on huge pages when it is big
// (sr_buffer_realloc).
struct file_text {
    char *data = nullptr;
    size_t size = 0;
    // Tells the destructor how the bytes were obtained: a mapping goes back through munmap with
    // its full length, a buffer through free. It must be set together with data and size.
    bool mapped = false;
    file_text() = default;
    // Copies are ruled out, as two objects would release the same memory twice.
    file_text(const file_text &) = delete;
    file_text &operator=(const file_text &) = delete;
    ~file_text()
    {
        if (mapped)
            munmap(data, size);
        else
            free(data);
    }
    std::string_view view() const { return {data, size}; }
};

// A mapped file that another process cuts short while it is parsed loses
// the pages past its new end, and reading one of them raises SIGBUS: the
// command then ends with this message instead of a crash. Nothing has been
// sent by then.
void file_cut_short(int)
{
    // A signal handler may call only async-signal-safe functions, so the text goes out with
    // write() and the process ends with _exit(), without stdio or exit handlers. The length leaves
    // out the terminating zero.
    static const char text[] = "platformctl: commit: the file was cut short while it was read\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(EXIT_FAILED);
}

// The most text a commit file may hold: the most a commit takes in the
// store (its items written out whole). A file or pipe that holds more is
// refused once that much has been read.
constexpr size_t COMMIT_TEXT_MAX = SR_STORE_COMMIT_MAX_BYTES;

// "-" is standard input. False with the reason in *why.
bool read_whole_file(const std::string &file, file_text &out, std::string *why)
{
    bool is_stdin = file == "-";
    int fd = is_stdin ? STDIN_FILENO : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *why = strerror(errno);
        return false;
    }
    // Shared by the check on the size that fstat gives and the check on the bytes read. It closes
    // the file itself, since both callers return at once; standard input is left open.
    auto too_big = [&] {
        *why = "it holds more than " + std::to_string(COMMIT_TEXT_MAX >> 20) +
               " MiB, the most a commit takes";
        if (!is_stdin)
            close(fd);
        return false;
    };
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // A regular file that is too large is refused by its size, before any of it is mapped or read.
    if (regular && (uint64_t)st.st_size > COMMIT_TEXT_MAX)
        return too_big();
    // An empty file cannot be mapped, as mmap refuses a length of 0. Standard input is read even
    // when it is redirected from a file, because reading starts at its current offset and this
    // mapping would start at 0. If mmap fails, the file is read like any other input.
    if (regular && st.st_size > 0 && !is_stdin) {
        void *p = mmap(nullptr, (size_t)st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (p != MAP_FAILED) {
            close(fd);
            (void)madvise(p, (size_t)st.st_size, MADV_SEQUENTIAL);
            out.data = static_cast<char *>(p);
            out.size = (size_t)st.st_size;
            out.mapped = true;
            // Installed only once there is a mapping to read; verb_commit() puts the default
            // action back when parsing is over.
            signal(SIGBUS, file_cut_short);
            return true;
        }
    }
    // One byte more than the file holds lets the end be seen without growing the buffer. A
    // 1000-byte file gets 1001 bytes: once 1000 are read, the next read() still has room for 1 and
    // returns 0.
    size_t cap = regular && st.st_size > 0 ? (size_t)st.st_size + 1 : 65536;
    bool ok = true;
    for (;;) {
        // Has to come before the buffer is grown. At COMMIT_TEXT_MAX + 1 bytes the buffer can grow
        // no further, so read() would be asked for 0 bytes, return 0 and make a cut-off text look
        // complete.
        if (out.size > COMMIT_TEXT_MAX)
            return too_big();
        if (out.data == nullptr || out.size == cap) {
            // One byte past the bound is enough to know the text is too big.
            size_t want = std::min(out.data == nullptr ? cap : 2 * cap, COMMIT_TEXT_MAX + 1);
            auto *p = static_cast<char *>(sr_buffer_realloc(out.data, out.size, want));
            if (p == nullptr) {
                ok = false;
                break;
            }
            out.data = p;
            cap = want;
        }
        ssize_t n = read(fd, out.data + out.size, cap - out.size);
        // A signal that interrupts read() before any byte arrived is not an error; the read is
        // repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            if (!ok)
                *why = strerror(errno);
            break;
        }
        out.size += (size_t)n;
    }
    if (!is_stdin)
        close(fd);
    return ok;
}

// A configuration batch from a text file (kestore_text.h), committed whole.
int verb_commit(verb_ctx &v)
{
    std::string file(v.args[0]);
    uint32_t timeout_ms = 0;
    // 0 stands for no timeout given, so it is refused as an argument.
    if (v.args.size() > 1 && (!parse_u32(v.args[1], &timeout_ms) || timeout_ms == 0))
        return usage_error(v, "timeout must be a positive number of milliseconds, not '%.*s'", (int)v.args[1].size(),
                           v.args[1].data());
    file_text text;
    std::string why_not;
    const char *shown = file == "-" ? "standard input" : file.c_str();
    if (!read_whole_file(file, text, &why_not))
        return fail(v, "cannot read %s: %s", shown, why_not.c_str());
    // Each item is written as it is parsed, its path compared in place in
    // the text: the batch is never copied item by item.
    sr_writer w;
    w.reserve(text.size + 64);
    // The head holds the item count, which is known only after parsing. Its room is set aside
    // first, ahead of the first item, and patch() fills it in once all the items are written.
    size_t head = sr_store_commit_head::place(w);
    sr_store_item_writer items(true);
    uint32_t count = 0;
    std::string error = kestore::parse_commit_text(text.view(), [&](const kestore::commit_item_view &l) {
        items.commit_item(w, sr_store_commit_item{l.del, l.path, l.tuple});
        count++;
    });
    if (text.mapped)
        signal(SIGBUS, SIG_DFL);  // the text is not read again
    // The items parsed before the error sit only in w, which is dropped here. No request has gone
    // out, so the store sees nothing of a faulty file.
    if (!error.empty())
        return fail(v, "%s: %s", shown, error.c_str());
    sr_store_commit_head{timeout_ms, count}.patch(w, head);
    // The head passes a 0 on to the store, while the wait here assumes SR_STORE_COMMIT_TIMEOUT_MS.
    // The connection waits twice the timeout plus two seconds: 5000 ms gives 12000. The sum is
    // taken in 64 bits and capped at 0x7fffffff, since the largest 32-bit timeout, doubled, would
    // not fit the int that set_timeout_ms() is given.
    uint32_t wait = timeout_ms != 0 ? timeout_ms : SR_STORE_COMMIT_TIMEOUT_MS;
    v.conn->set_timeout_ms((int)std::min<uint64_t>(2ull * wait + 2000, 0x7fffffff));
    sr_reply reply;
    ekkono rc = v.conn->request(SR_SVC_STORE, SR_STORE_OP_CONTROL_COMMIT, w, &reply);
    sr_store_commit_reply got;
    // An answer without a readable body is replaced by an empty one, so the branches below fall
    // back to the text for rc.
    if (!sr_read(reply.body, got))
        got = sr_store_commit_reply{};
    std::string_view why = got.text;
    // Tested ahead of the general rc != 0 cases; after them a batch that was kept would be
    // reported as refused, with status 1 instead of 3.
    if (rc == KESTORE_ERR_APPLY_FAILED) {
        // Kept as the running configuration, but not in force everywhere.
        printf("committed %u item(s)\n", count);
        fprintf(stderr, "platformctl: %s: %.*s\n", v.verb, (int)why.size(), why.data());
        return EXIT_NOT_APPLIED;
    }
    if (rc != 0 && why.empty())
        return fail(v, "%s (0x%08x)", sr_strerror(rc), rc);
    // An item number of 0 means that the refusal names no single item; then only the reason is
    // printed.
    if (rc != 0 && got.item != 0)
        return fail(v, "item %u (%.*s) refused: %.*s", got.item, (int)got.path.size(), got.path.data(),
                    (int)why.size(), why.data());
    if (rc != 0)
        return fail(v, "%.*s", (int)why.size(), why.data());
    printf("committed %u item(s)\n", count);
    return EXIT_OK;
}

// The running configuration, as lines a commit file takes back.
// A large configuration comes in parts, each asked for after the last path
// of the one before.
int verb_config(verb_ctx &v)
{
    // Owns a copy of the last path printed, because the reply it came from is gone when the next
    // request is built. Empty asks for the first part.
    std::string after;
    for (;;) {
        sr_store_config_reply got;
        sr_store_config_req req{v.args.empty() ? std::string_view() : v.args[0], after};
        if (int rc = ask(v, SR_SVC_STORE, SR_STORE_OP_CONTROL_CONFIG, req, &got))
            return rc;
        // A part that promises more but holds nothing gives no path to go on from. Without this
        // check back() below would run on an empty list.
        if (got.more && got.items.empty())
            return malformed(v);
        // Only the first part can show that nothing lies at or below a path. When no path was
        // asked for, an empty configuration is a normal result: nothing is printed and the status
        // is 0.
        if (after.empty() && got.items.empty() && !v.args.empty())
            return fail(v, "the running configuration holds nothing at or below %.*s", (int)v.args[0].size(),
                        v.args[0].data());
        for (auto &[path, tuple] : got.items)
            printf("%s\n",
                   kestore::format_config_line(path, (const uint8_t *)tuple.data(), (uint32_t)tuple.size()).c_str());
        if (!got.more)
            return EXIT_OK;
        after = std::string(got.items.back().first);
    }
}

// --- Operational records --------------------------------------------------------
//
// A record read from the store is known by the id its encoded form carries
// (a hash of its name and schema). Its descriptor is looked for among the
// descriptors compiled into platformctl (the platform's own records, such as
// the event history) and then among the records of every descriptor library
// in the platform root's "/pkg/lib/bags/": these describe any record a
// process serves without platformctl knowing the process's structures.

class record_finder {
public:
    // The descriptors are gathered on the first call, so a reading without records opens no
    // library, and later records reuse the map. An id that nothing describes gives null.
    const bag_descriptor_td *find(uint32_t id)
    {
        if (!loaded_)
            load();
        auto it = by_id_.find(id);
        return it != by_id_.end() ? it->second : nullptr;
    }

private:
    bool loaded_ = false;
    std::map<uint32_t, const bag_descriptor_td *> by_id_;

    void add(const bag_descriptor_td *d)
    {
        uint32_t id = bag_record_id(d);
        if (id != 0)
            by_id_.emplace(id, d);  // the first description of an id stands
    }

    void load()
    {
        // Set whatever the search finds, so a missing directory or an unknown id does not start
        // the search again for the next record.
        loaded_ = true;
        // Added before the libraries: as emplace() keeps the first entry, a compiled-in descriptor
        // wins over a library's description of the same id.
        for (const bag_descriptor_td *d :
             {&evt_hist_entry_bag, &evt_hist_info_bag, &evt_cfg_entry_bag, &evt_class_info_bag, &ic_bag_cnt_bag})
            add(d);
        std::vector<std::string> libraries;
        std::string dir = sr_root_path("/pkg/lib/bags/");
        if (DIR *d = opendir(dir.c_str())) {
            while (struct dirent *e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
                    libraries.push_back(name);
            }
            closedir(d);
        }
        // readdir returns names in no fixed order. Sorting them makes the choice between two
        // libraries that describe the same id the same on every run.
        std::sort(libraries.begin(), libraries.end());
        for (const std::string &library : libraries) {
            const bag_descriptor_td *const *descriptors = nullptr;
            uint32_t count = 0;
            // A library that yields no descriptors is passed over; the others are still used.
            if (bag_library_descriptors(library.c_str(), &descriptors, &count) != 0)
                continue;
            for (uint32_t i = 0; i < count; i++)
                add(descriptors[i]);
        }
    }
};

// Prints an encoded record field by field, each line led by `indent`.
void print_record(record_finder &finder, const void *data, uint32_t length, const char *indent)
{
    // A failure to identify, find or decode the record prints one line in its place and returns,
    // so the caller's listing goes on and the exit status does not change.
    uint32_t id = 0;
    ekkono rc = bag_encoded_record_id(data, length, &id);
    if (rc != 0) {
        printf("%s(not an encoded record: %s)\n", indent, ekko_strerror(rc));
        return;
    }
    const bag_descriptor_td *d = finder.find(id);
    if (d == nullptr) {
        printf("%s(record 0x%08x: no descriptor describes it)\n", indent, id);
        return;
    }
    // The unique_ptr frees the record's own block on every way out. What the record points to is
    // released separately by bag_free_indirections() at the end, which needs the block to be there
    // still.
    std::unique_ptr<void, decltype(&free)> record(calloc(1, d->layout[0].size), &free);
    if (record == nullptr || (rc = bag_decode(data, length, record.get(), d)) != 0) {
        printf("%sbag_decode failed: 0x%X, %s\n", indent, rc, ekko_strerror(rc));
        return;
    }
    char *text = nullptr;
    size_t size = 0;
    // bag_print writes to a FILE, so it is given one in memory; the text can then be split and
    // each line indented.
    FILE *out = open_memstream(&text, &size);
    if (out != nullptr) {
        bag_print(out, record.get(), d);
        // text and size are valid only after a flush or a close, so fclose has to precede the
        // reading. The buffer remains for this function to free.
        fclose(out);
        std::string_view lines(text, size);
        while (!lines.empty()) {
            size_t nl = lines.find('\n');
            std::string_view line = lines.substr(0, nl);
            printf("%s%.*s\n", indent, (int)line.size(), line.data());
            // Steps past the newline, or to the end if the last line has none. A text of two lines
            // that both end in a newline prints two lines, with no empty third.
            lines.remove_prefix(nl == std::string_view::npos ? lines.size() : nl + 1);
        }
        free(text);
    }
    bag_free_indirections(record.get(), d);
}

// An operational path read: names, kinds and sizes, and each record decoded
// by its descriptor unless "raw" is asked for.
int verb_oper(verb_ctx &v)
{
    std::string path(v.args[0]);
    if (path.empty() || path[0] != '/')
        return usage_error(v, "the path must be absolute, not '%s'", path.c_str());
    static const struct {
        const char *name;
        uint32_t op;
    } ops[] = {{"get", KESTORE_OP_GET},
               {"list", KESTORE_OP_LIST},
               {"datalist", KESTORE_OP_DATALIST},
               {"find", KESTORE_OP_FIND},
               {"finddata", KESTORE_OP_FINDDATA}};
    // A trailing slash means a listing with data, any other path a single item; an operation word
    // below replaces this default. path.back() is defined because an empty path was refused above.
    uint32_t op = path.back() == '/' ? KESTORE_OP_DATALIST : KESTORE_OP_GET;
    bool raw = false;
    bool op_given = false;
    for (size_t i = 1; i < v.args.size(); i++) {
        // raw and the operation may come in either order, each once. A second raw matches no
        // operation name and ends in the usage error, as does a second operation.
        if (v.args[i] == "raw" && !raw) {
            raw = true;
            continue;
        }
        uint32_t found = 0;
        for (auto &o : ops)
            if (v.args[i] == o.name)
                found = o.op;
        if (found == 0 || op_given)
            return usage_error(v, "expected get, list, datalist, find, finddata or raw, not '%.*s'",
                               (int)v.args[i].size(), v.args[i].data());
        op = found;
        op_given = true;
    }
    sr_writer w;
    sr_write(w, sr_store_read_req{op, path, "", 0, SR_STORE_READ_TIMEOUT_MS, 0});
    // The request gives the store SR_STORE_READ_TIMEOUT_MS for the read. The connection waits 2
    // seconds longer, which leaves time for an answer sent at that limit to arrive.
    v.conn->set_timeout_ms((int)SR_STORE_READ_TIMEOUT_MS + 2000);
    sr_reply reply;
    ekkono rc = v.conn->request(SR_SVC_STORE, SR_STORE_OP_CONTROL_READ, w, &reply);
    if (rc != 0) {
        // The code goes with the text: a reader tells the provider's codes apart by it.
        std::string_view why = reply.error_text();
        if (why.empty())
            return fail(v, "%s (0x%08x)", sr_strerror(rc), rc);
        return fail(v, "%.*s (0x%08x)", (int)why.size(), why.data(), rc);
    }
    sr_store_read_reply got;
    kestore::entry_list list;
    // Only a reply in list form is adopted, and the loop below must not walk entries that adopt()
    // rejected. An item reply skips this, as its value is in got.data.
    if (!sr_read(reply.body, got) || (got.form == SR_STORE_FORM_LIST && !list.adopt(got.entries, got.count)))
        return fail(v, "malformed answer from platformd");
    record_finder finder;
    if (got.form == SR_STORE_FORM_ITEM) {
        printf("%s kind %d size %zu\n", path.c_str(), got.kind, got.data.size());
        if (!raw && got.kind == KESTORE_KIND_RECORD)
            print_record(finder, got.data.data(), (uint32_t)got.data.size(), "  ");
        return EXIT_OK;
    }
    size_t offset = 0;
    kestore::entry_list::entry e;
    while (list.next(offset, e)) {
        printf("%.*s kind %d size %u\n", (int)e.name.size(), e.name.data(), e.kind, e.length);
        if (!raw && e.kind == KESTORE_KIND_RECORD)
            print_record(finder, e.data, e.length, "  ");
    }
    return EXIT_OK;
}

// This verb and those after it, up to verb_telemetry(), leave their arguments to a platformctl_
// function, which also gets the open connection. Its result becomes the exit status as it is.
int verb_rib(verb_ctx &v)
{
    return platformctl_rib(v.verb, v.args, *v.conn);
}

int verb_bfd(verb_ctx &v)
{
    return platformctl_bfd(v.verb, v.args, *v.conn);
}

int verb_track(verb_ctx &v)
{
    return platformctl_track(v.verb, v.args, *v.conn);
}

int verb_srpce(verb_ctx &v)
{
    return platformctl_srpce(v.verb, v.args, *v.conn);
}

int verb_te(verb_ctx &v)
{
    return platformctl_te(v.verb, v.args, *v.conn);
}

int verb_labels(verb_ctx &v)
{
    return platformctl_labels(v.verb, v.args, *v.conn);
}

int verb_procmgr(verb_ctx &v)
{
    return platformctl_procmgr(v.verb, v.args, *v.conn);
}

int verb_upgrade_role(verb_ctx &v)
{
    return platformctl_upgrade_role(v.verb, v.args, *v.conn);
}

int verb_cfgmgr(verb_ctx &v)
{
    return platformctl_cfgmgr(v.verb, v.args, *v.conn);
}

int verb_telemetry(verb_ctx &v)
{
    return platformctl_telemetry(v.verb, v.args, *v.conn);
}

// One row of a verb table. args and help are only printed; min_args and max_args, which count the
// words after the verb, are what main() enforces. They must fit what the function reads, since the
// verbs index args up to the minimum without checking.
struct verb {
    const char *name;
    const char *args;
    const char *help;
    size_t min_args;
    size_t max_args;
    int (*run)(verb_ctx &);
};

// A new verb needs its function and a row here; find_verb(), main() and usage() work from the
// rows. The maximum has to admit the longest form: intf allows 8 for "addr add NAME ADDRESS/LEN
// tag N secondary inactive".
const verb k_verbs[] = {
    {"ps", "", "list the processes known to the system manager", 0, 0, verb_ps},
    {"role", "<process> <1|2|n>", "set a process's node role and notify it", 2, 2, verb_role},
    {"cleanup", "<process> <value>", "send the cleanup notification with a value", 2, 2, verb_cleanup},
    {"set", "<setting> <value>", "change a platform setting", 2, 2, verb_set},
    {"get", "[setting]", "show the platform settings, or one setting's value", 0, 1, verb_get},
    {"fail", "<service> <operation> <once|N|always|off> [code]", "make a service operation fail", 3, 4, verb_fail},
    {"log", "", "show the platform log", 0, 0, verb_log},
    {"debug", "<process> [<option> on|off]", "list a process's debug options, or switch one", 1, 3, verb_debug},
    {"fault", "<process> <name|index> <count> <mode> | off", "arm or disarm a fault point of a process", 3, 4,
     verb_fault},
    {"vrf", "<define|delete> <vrf>", "define or delete a VRF (define prints its id)", 2, 2, verb_vrf},
    {"table", "<define|delete> <vrf> <table> <ipv4|ipv6> [unicast|multicast]",
     "define or delete a table (define prints its id)", 4, 5, verb_table},
    {"tables", "", "list the VRFs, tables and interface bindings of the registry", 0, 0, verb_tables},
    {"intf-table", "<bind|unbind> <ifhandle> [table-id] [ifname]",
     "bind an interface to a table, or unbind it (from every table without an id)", 2, 4, verb_intf_table},
    {"registry", "<clients|producers|restart>",
     "what each registry client registered, the producers' bursts and co-location lists, or a registry restart",
     1, 1, verb_registry},
    {"intf", "<create|delete|state|addr|show|restart> ...",
     "interfaces of the interface manager: create <name> [type] [location], delete <name>, state <name> <up|down>, "
     "addr add <name> <address/len> [tag N] [secondary] [inactive], addr del <name> <address[/len]>, show [name], "
     "restart",
     1, 8, verb_intf},
    {"commit", "<file|-> [timeout-ms]", "commit a configuration batch from a file (- standard input)", 1, 2,
     verb_commit},
    {"config", "[path]", "show the running configuration", 0, 1, verb_config},
    {"oper", "<path> [get|list|datalist|find|finddata] [raw]",
     "read an operational path; records are decoded unless raw", 1, 3, verb_oper},
    {"rib", "<table-id> [prefix] | summary | add|del|collocated|refuse|restart|clear|table ...",
     "show the RIB's routes, or work its control face (see the README)", 1, 14, verb_rib},
    {"bfd", "list | state <dest|all> <up|down|unconfig> [ifh H] [vrf V] | unsupported|auto|inject|rebind|restart ...",
     "the BFD server's sessions, or its control face (see the README)", 1, 7, verb_bfd},
    {"track", "[define <name> [up|down|interface <ifname>] | delete <name> | state <up|down> <name>... | clients|sod|restart]",
     "the tracked objects of object tracking, or its control face (see the README)", 0, 1024, verb_track},
    {"srpce", "[policy <color> <endpoint> [name <n>] up <ifh> <label>|down|delete | set <color>,<endpoint>... up|down | "
              "names on|off | replay | restart]",
     "the SR policies and clients of SR path computation, or its control face (see the README)", 0, 1024, verb_srpce},
    {"te", "[tunnel <name> up <ifh> <label>|down | auto|enable on|off | replay | restart]",
     "the TE service's clients and their tunnels, or its control face (see the README)", 0, 5, verb_te},
    {"labels", "[range <min> <max> | restart]", "the labels the label database holds, or its control face", 0, 3,
     verb_labels},
    {"procmgr", "[restart]", "list the processes of the process manager, or restart it", 0, 1, verb_procmgr},
    {"upgrade-role", "<process> <1|2|n>", "set a process's upgrade role and notify it", 2, 2, verb_upgrade_role},
    {"cfgmgr", "", "list the end-of-configuration registrations of the configuration manager", 0, 0, verb_cfgmgr},
    {"telemetry", "[events [producer] [count] | clear]", "the telemetry producers, their events, or forget them", 0,
     3, verb_telemetry},
};

const verb k_local_verbs[] = {
    {"trace", "<buffer>", "print a trace buffer's records raw (number, id, slots)", 1, 1, verb_trace},
    {"counters", "<process>", "show a process's statistics counters", 1, 1, verb_counters},
};

// The caller picks the stream: standard output when help was asked for, standard error when the
// text goes with a mistake. Names over 8 characters and arguments over 48 are not cut; they only
// push the later columns to the right.
void usage(FILE *out)
{
    fprintf(out, "usage: platformctl [--rundir DIR] <verb> [args...]\n\nverbs:\n");
    for (const verb &v : k_verbs)
        fprintf(out, "  %-8s %-48s %s\n", v.name, v.args, v.help);
    for (const verb &v : k_local_verbs)
        fprintf(out, "  %-8s %-48s %s\n", v.name, v.args, v.help);
    fprintf(out, "\nA process is named by its pid or its name. Numbers may be decimal or 0x-hex.\n");
}

// Searches the connected verbs first, so a name in both tables would run with a connection. *local
// means something only when the result is not null: after a failed search it is left true.
const verb *find_verb(std::string_view name, bool *local)
{
    *local = false;
    for (const verb &v : k_verbs)
        if (name == v.name)
            return &v;
    *local = true;
    for (const verb &v : k_local_verbs)
        if (name == v.name)
            return &v;
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    int i = 1;
    // Recognised only as the first argument, ahead of the verb; i then moves past both words.
    if (i + 1 < argc && strcmp(argv[i], "--rundir") == 0) {
        if (argv[i + 1][0] != '/') {
            fprintf(stderr, "platformctl: --rundir needs an absolute path\n");
            return EXIT_USAGE;
        }
        // Paths may have been cached from the old value, so the cache is reset after the variable
        // changes and before the code below asks for a path.
        setenv("SR_RUNDIR", argv[i + 1], 1);
        sr_paths_reset();
        i += 2;
    }
    std::string why;
    // Comes after --rundir so that it judges the directory chosen there, and before any verb runs,
    // since the local verbs depend on that directory too.
    if (!sr_run_dir_named(&why)) {
        fprintf(stderr, "platformctl: %s\n", why.c_str());
        return EXIT_USAGE;
    }
    // No verb at all is a mistake: the usage text goes to standard error with status 2. Asking for
    // help prints the same text on standard output with status 0.
    if (i >= argc || strcmp(argv[i], "help") == 0 || strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
        usage(i >= argc ? stderr : stdout);
        return i >= argc ? EXIT_USAGE : EXIT_OK;
    }
    bool local = false;
    const verb *vb = find_verb(argv[i], &local);
    if (vb == nullptr) {
        fprintf(stderr, "platformctl: unknown verb '%s'\n", argv[i]);
        usage(stderr);
        return EXIT_USAGE;
    }
    verb_ctx v{vb->name, {}, nullptr};
    for (int j = i + 1; j < argc; j++)
        v.args.emplace_back(argv[j]);
    // Checked before a connection is opened, so a wrong count is reported even when platformd is
    // not running.
    if (v.args.size() < vb->min_args || v.args.size() > vb->max_args) {
        fprintf(stderr, "platformctl: %s: expected %s\n", vb->name, vb->args[0] != '\0' ? vb->args : "no arguments");
        fprintf(stderr, "usage: platformctl %s %s\n", vb->name, vb->args);
        return EXIT_USAGE;
    }
    if (local)
        return vb->run(v);
    ekkono rc;
    // The connected verbs share this one connection, opened on the control service whatever the
    // verb. Each request names the service it is for, so a store or registry verb needs no
    // connection of its own.
    v.conn = sr_connection::open(SR_SVC_CONTROL, &rc);
    if (v.conn == nullptr)
        return fail(v, "%s (%s)", sr_strerror(rc), sr_platform_socket_path().c_str());
    return vb->run(v);
}
