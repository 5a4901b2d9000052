// The interface manager as a platformd service (see im_service.h).
#include "im/im_service.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "adrp_al.h"
#include "common/sr_server.h"
#include "imc.h"
#include "sr_paths.h"
#include "registry/registry_service.h"
#include "vtr.h"

// Holds the interfaces with their state, addresses and table ids, and tells registered clients
// what a batch of changes did. In apply_each(), apply_one() has touch() copy an interface before
// altering it, keep_handles() writes out new names, and flush() compares the copies with the
// present interfaces and sends the differences. A changed registry binding takes the same touch,
// refresh and flush route. Clients must bind before they register attributes, and registering
// tells them of matching interfaces that already exist. Handles outlive their interfaces and,
// given a run directory, the process.
std::unique_ptr<sr_service> sr_service_make_im()
{
    return std::make_unique<im_service>();
}

namespace {

constexpr uint32_t FIRST_IFHANDLE = 0x100;
// A bulk notification is cut into several above this size, well below the
// frame bound.
constexpr size_t BULK_SPLIT_BYTES = 16u << 20;
constexpr uint16_t DEFAULT_IFTYPE = 1;
// Interfaces of a batch whose working room (the interfaces as they were,
// the bulks built) is kept for the next batch; a bigger batch frees it.
constexpr size_t KEEP_BATCH_ROOM = 16384;
// Names and handles of every run, in the run directory's state folder.
constexpr const char *HANDLES_FILE = "intf-handles";

// Texts for failure replies; a code without a case of its own gets a general refusal.
const char *im_why(ekkono code)
{
    switch (code) {
    case IMC_ERR_INVALID_ARG:
        return "invalid name, family, state or address";
    case IMC_ERR_NOT_BOUND:
        return "the connection is not bound";
    case IMC_ERR_NO_INTERFACE:
        return "no such interface";
    case IMC_ERR_EXISTS:
        return "the interface exists already";
    case IMC_ERR_NOT_REGISTERED:
        return "not registered";
    case IMC_ERR_BAD_CAPS:
        return "capabilities of no known family";
    case IMC_ERR_BAD_ATTR:
        return "unknown attribute";
    case IMC_ERR_NO_ADDRESS:
        return "the interface has no such address";
    default:
        return "refused";
    }
}

bool name_valid(const std::string &name)
{
    // A name must leave room for its terminating null within IMC_IFNAME_MAX.
    if (name.empty() || name.size() >= IMC_IFNAME_MAX)
        return false;
    // Without spaces or control characters a name stays one word on its line in the handles file,
    // which start() reads back by words. Bytes above 0x7f fail whether char is signed or not.
    return std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// Passing this check is what makes afi - 1 a valid index into an interface's two address lists.
bool afi_valid(uint32_t afi)
{
    return afi == SR_IM_AFI_IPV4 || afi == SR_IM_AFI_IPV6;
}

uint32_t reg_bit(uint32_t afi)
{
    return afi == SR_IM_AFI_IPV4 ? im_service::REG_IPV4 : im_service::REG_IPV6;
}

uint16_t addr_caps(uint32_t afi)
{
    return afi == SR_IM_AFI_IPV4 ? IMC_CAPS_IPV4_ADDR : IMC_CAPS_IPV6_ADDR;
}

// Here and in the helpers above, any value but IPv4 is treated as IPv6.
size_t addr_bytes(uint32_t afi)
{
    return afi == SR_IM_AFI_IPV4 ? 4 : 16;
}

bool same_bytes(uint32_t afi, const uint8_t *a, const uint8_t *b)
{
    return memcmp(a, b, addr_bytes(afi)) == 0;
}

bool lists_differ(const sr_im_addr_list &a, const sr_im_addr_list &b)
{
    // The order of addresses counts, so moving a new primary to the front is a difference. Past
    // this test both lists hold equal addresses, and looking at one of them for emptiness covers
    // both.
    if (a.addrs != b.addrs)
        return true;
    // A move to another table changes the lists only when they hold addresses.
    return !a.addrs.empty() && a.tableid != b.tableid;
}

}  // namespace

// Handles start at FIRST_IFHANDLE; start() moves next_handle_ beyond those read from the file.
im_service::im_service() : sr_service(SR_SVC_IMGR, "im"), next_handle_(FIRST_IFHANDLE)
{
    add_operation(SR_IM_OP_BIND, "bind", &im_service::op_bind);
    add_operation(SR_IM_OP_ATTR_REGISTER, "attr_register", &im_service::op_attr_register);
    add_operation(SR_IM_OP_ATTR_QUERY, "attr_query", &im_service::op_attr_query);
    add_operation(SR_IM_OP_INTF_INFO, "intf_info", &im_service::op_intf_info);
    add_operation(SR_IM_OP_INTF_FIND, "intf_find", &im_service::op_intf_find);
    add_operation(SR_IM_OP_APPLY, "apply", &im_service::op_apply);
    add_operation(SR_IM_OP_SHOW, "show", &im_service::op_show);
    add_operation(SR_IM_OP_RESTART, "restart", &im_service::op_restart);
}

// --- Registry bindings -------------------------------------------------------------------

// The registry is another service of the same server; it is looked for on
// first use, since services are added one after the other.
void im_service::follow_registry()
{
    if (following_registry_)
        return;
    // Set whether or not the registry is found, so the observer is added at most once.
    following_registry_ = true;
    // The lambda holds this service's pointer, so the service has to outlive the registry's use of
    // it.
    if (auto *reg = server().service<registry_service>())
        reg->observe_bindings([this](uint32_t ifhandle) { binding_changed(ifhandle); });
}

void im_service::refresh_tables(intf &i)
{
    const registry_service *reg = server().service<registry_service>();
    // The two family values are consecutive, 1 for IPv4 and 2 for IPv6, which both this loop and
    // the afi - 1 index rely on.
    for (uint32_t afi = SR_IM_AFI_IPV4; afi <= SR_IM_AFI_IPV6; afi++) {
        // Table id 0 means no binding, and a server without a registry is treated the same way:
        // the family's default unicast table is used.
        uint32_t id = reg != nullptr ? reg->state().bound_table(i.ifhandle, afi, VTR_SAFI_UCAST) : 0;
        if (id == 0)
            id = afi == SR_IM_AFI_IPV4 ? vtr_c_tbl_id_ipv4_ucast_dflt() : vtr_c_tbl_id_ipv6_ucast_dflt();
        i.lists[afi - 1].tableid = id;
    }
}

void im_service::binding_changed(uint32_t ifhandle)
{
    auto it = intfs_.find(ifhandle);
    if (it == intfs_.end())
        return;  // read when the interface is created
    // Has to come before refresh_tables(): a copy taken afterwards would already hold the new
    // table ids, and flush() would see no difference. An interface without addresses produces no
    // record even so. Batch observers are not called on this route.
    touch(ifhandle);
    refresh_tables(it->second);
    flush();
}

// --- Control face --------------------------------------------------------------------------

std::vector<sr_im_apply_result> im_service::apply(const std::vector<sr_im_change> &changes)
{
    // The counter advances with each call of the lambda, so the changes are handed out in order,
    // one per call.
    size_t n = 0;
    return apply_each(changes.size(), [&]() { return &changes[n++]; });
}

std::vector<sr_im_apply_result> im_service::apply_each(size_t count,
                                                       const std::function<const sr_im_change *()> &next)
{
    // A refused change does not stop the batch. results[n] belongs to change n, and later changes
    // build on what earlier ones did: creating a new name twice and then setting a valid state
    // gives 0, IMC_ERR_EXISTS, 0.
    follow_registry();
    std::vector<sr_im_apply_result> results;
    results.reserve(count);
    for (size_t n = 0; n < count; n++) {
        sr_im_apply_result r;
        r.result = apply_one(*next(), &r.ifhandle);
        results.push_back(r);
    }
    // New handles go to the file before flush() tells clients about them, so a handle that a
    // client has seen is on record for the next run if the write succeeded.
    keep_handles();
    flush();
    // Observers run after flush() has emptied the batch, so they see its final result, and a
    // change made by one of them starts a batch of its own.
    for (const std::function<void()> &observer : batch_observers_)
        observer();
    return results;
}

uint32_t im_service::state_of(const std::string &name) const
{
    auto h = handles_.find(name);
    if (h == handles_.end())
        return IMC_STATE_UNKNOWN;
    auto it = intfs_.find(h->second);
    // handles_ keeps the name of a deleted interface, so a known handle without an interface also
    // gives IMC_STATE_UNKNOWN.
    return it != intfs_.end() && it->second.name == name ? it->second.state : (uint32_t)IMC_STATE_UNKNOWN;
}

ekkono im_service::start(std::string *why)
{
    // Has to run before the first create: otherwise next_handle_ could give a new name a handle
    // that the file holds for another one. A damaged file makes the start fail with a reason
    // instead of being read in part.
    std::string dir = sr_run_subdir("state");
    if (dir.empty())
        return 0;  // no run directory to keep them in: handles live in memory only
    handles_file_ = dir + "/" + HANDLES_FILE;
    FILE *f = fopen(handles_file_.c_str(), "r");
    if (f == nullptr)
        return 0;  // the first run
    // Twice the name bound leaves room for the handle, the space and the newline.
    char line[2 * IMC_IFNAME_MAX];
    unsigned number = 0;
    std::string damage;
    while (damage.empty() && fgets(line, sizeof(line), f) != nullptr) {
        number++;
        size_t n = strlen(line);
        if (n == 0 || line[n - 1] != '\n') {
            // The last line cut short by a crash: that name gets a new handle.
            if (feof(f))
                break;
            // No newline before the end of the file means that the line filled the buffer.
            damage = "line " + std::to_string(number) + " is too long";
            break;
        }
        line[n - 1] = '\0';
        unsigned handle = 0;
        int used = 0;
        char name[IMC_IFNAME_MAX] = "";
        // %63s keeps the name within its buffer, and %n, which does not count towards the 2
        // expected, tells where the scan stopped: "0x100 eth0" is taken, "0x100 eth0 x" is not.
        // UINT32_MAX is refused because handle + 1 would wrap to 0.
        if (sscanf(line, "%x %63s%n", &handle, name, &used) != 2 || line[used] != '\0' || !name_valid(name) ||
            handle < FIRST_IFHANDLE || handle == UINT32_MAX) {
            damage = "line " + std::to_string(number) + " is not \"<handle> <name>\"";
        } else if (!handles_.emplace(name, handle).second) {
            damage = "line " + std::to_string(number) + " names " + name + " again";
        } else {
            // Lines need not be in handle order: after 0x105 and then 0x100 the next handle is
            // 0x106.
            next_handle_ = std::max(next_handle_, handle + 1);
        }
    }
    fclose(f);
    if (damage.empty())
        return 0;
    *why = handles_file_ + " is damaged: " + damage + "; move it away to give out handles afresh";
    return IMC_ERR_INVALID_ARG;
}

void im_service::keep_handles()
{
    if (handles_pending_.empty())
        return;
    if (!handles_file_.empty()) {
        // Opened for appending, so the names of earlier runs and batches stay.
        FILE *f = fopen(handles_file_.c_str(), "a");
        bool ok = f != nullptr && fwrite(handles_pending_.data(), 1, handles_pending_.size(), f) == handles_pending_.size();
        // Buffered data may fail to reach the file as late as fclose(), so its result counts too.
        if (f != nullptr && fclose(f) != 0)
            ok = false;
        if (!ok)
            server().log(LOG_WARNING, "im", (uint32_t)getpid(),
                         "cannot keep interface handles in " + handles_file_ + ": " + strerror(errno));
    }
    // Dropped after a failed write as well. The interfaces are created by then and keep their
    // handles in memory; what is lost is the promise of the same handle in the next run.
    handles_pending_.clear();
}

ekkono im_service::create(const std::string &name, uint16_t iftype, uint32_t location, uint32_t *ifhandle)
{
    sr_im_change c;
    c.op = SR_IM_CHANGE_CREATE;
    c.name = name;
    c.value = iftype;
    c.location = location;
    // Single changes go through apply() too, so handles, notices and observers work as for a
    // batch. One change yields one result, which makes front() valid.
    sr_im_apply_result r = apply({c}).front();
    // Also filled when the name exists already, with the handle of the existing interface.
    if (ifhandle != nullptr)
        *ifhandle = r.ifhandle;
    return r.result;
}

ekkono im_service::remove(const std::string &name)
{
    sr_im_change c;
    c.op = SR_IM_CHANGE_DELETE;
    c.name = name;
    return apply({c}).front().result;
}

ekkono im_service::set_state(const std::string &name, uint32_t state)
{
    sr_im_change c;
    c.op = SR_IM_CHANGE_STATE;
    c.name = name;
    c.value = state;
    return apply({c}).front().result;
}

ekkono im_service::addr_add(const std::string &name, uint32_t afi, const sr_im_addr &addr)
{
    sr_im_change c;
    c.op = SR_IM_CHANGE_ADDR_ADD;
    c.name = name;
    c.afi = afi;
    memcpy(c.addr, addr.addr, sizeof(c.addr));
    c.prefix_len = addr.prefix_len;
    c.tag = addr.tag;
    c.flags = addr.flags;
    return apply({c}).front().result;
}

ekkono im_service::addr_del(const std::string &name, uint32_t afi, const uint8_t *addr, uint8_t prefix_len)
{
    sr_im_change c;
    c.op = SR_IM_CHANGE_ADDR_DEL;
    c.name = name;
    c.afi = afi;
    // Reads just the family's length from the caller, so a 4-byte buffer is enough for IPv4.
    memcpy(c.addr, addr, addr_bytes(afi));
    c.prefix_len = prefix_len;
    return apply({c}).front().result;
}

sr_im_show_reply im_service::show(const std::string &name)
{
    follow_registry();
    sr_im_show_reply out;
    for (const intf *in : in_handle_order()) {
        const intf &i = *in;
        if (!name.empty() && i.name != name)
            continue;
        sr_im_show_intf s;
        s.name = i.name;
        s.ifhandle = i.ifhandle;
        s.iftype = i.iftype;
        s.location = i.location;
        s.state = i.state;
        for (uint32_t afi = SR_IM_AFI_IPV4; afi <= SR_IM_AFI_IPV6; afi++) {
            // The ids stand in family order, IPv4 first, whereas the addresses below carry their
            // family with them.
            s.tableids.push_back(i.lists[afi - 1].tableid);
            for (const sr_im_addr &a : i.lists[afi - 1].addrs)
                s.addrs.push_back(sr_im_show_addr{afi, a});
        }
        out.intfs.push_back(std::move(s));
    }
    return out;
}

void im_service::restart()
{
    // The ids are copied first because a disconnect may lead to client_disconnected(), which
    // erases from clients_ and would upset a loop over it.
    std::vector<uint64_t> peers;
    for (auto &[id, c] : clients_)
        peers.push_back(id);
    for (uint64_t id : peers)
        server().disconnect(id, "the interface manager restarted");
    // Bindings and registrations go with the connections, so clients must bind and register again.
    // Interfaces, addresses and handles are untouched.
    clients_.clear();
    server().log(LOG_NOTICE, "platformd", (uint32_t)getpid(), "interface manager restarted", false);
}

size_t im_service::bound_client_count() const
{
    return std::count_if(clients_.begin(), clients_.end(), [](auto &c) { return c.second.state == conn_state::BOUND; });
}

void im_service::client_connected(const sr_peer &peer)
{
    clients_[peer.id].name = peer.name;
}

void im_service::client_disconnected(const sr_peer &peer)
{
    clients_.erase(peer.id);
}

// --- Changes -------------------------------------------------------------------------------

std::vector<const im_service::intf *> im_service::in_handle_order() const
{
    // Holds pointers, not copies, so the result must be used before an interface is erased.
    // Sorting gives show() and the first notices of a registration an order that does not depend
    // on how intfs_ is arranged.
    std::vector<const intf *> out;
    out.reserve(intfs_.size());
    for (const auto &entry : intfs_)
        out.push_back(&entry.second);
    std::sort(out.begin(), out.end(), [](const intf *a, const intf *b) { return a->ifhandle < b->ifhandle; });
    return out;
}

// The changes of one interface mostly come together in a batch: the
// interface found last is remembered until it is deleted.
im_service::intf *im_service::find(const std::string &name)
{
    // The name is read through the remembered pointer, so found_ must be cleared whenever its
    // interface is erased.
    if (found_ != nullptr && found_->name == name)
        return found_;
    auto h = handles_.find(name);
    if (h == handles_.end())
        return nullptr;
    auto it = intfs_.find(h->second);
    // Deleting an interface leaves its name in handles_, so finding a handle does not prove that
    // the interface exists.
    if (it == intfs_.end())
        return nullptr;
    found_ = &it->second;
    return found_;
}

// Keeps the interface as it was before the batch, once per batch.
void im_service::touch(uint32_t ifhandle)
{
    // The changes of one interface mostly come together in a batch.
    if (!touched_.empty() && touched_.back().ifhandle == ifhandle)
        return;
    // The value stored is the place the new entry is about to take in touched_. If the handle was
    // noted earlier in the batch the first copy must stand: for an interface that goes up, down
    // and up, flush() has to compare with the state before the first change.
    if (!touched_at_.emplace(ifhandle, touched_.size()).second)
        return;
    // No interface yet means that one is about to be created, so the entry carries its handle
    // without a copy.
    auto it = intfs_.find(ifhandle);
    if (it != intfs_.end())
        touched_.push_back(touched{ifhandle, true, it->second});
    else
        touched_.emplace_back().ifhandle = ifhandle;
}

// *ifhandle stays 0 when the name has no interface. Otherwise it is filled even if the change
// itself is refused.
ekkono im_service::apply_one(const sr_im_change &c, uint32_t *ifhandle)
{
    *ifhandle = 0;
    // Kept apart from the other changes because its name need not exist yet.
    if (c.op == SR_IM_CHANGE_CREATE)
        return do_create(c, ifhandle);
    intf *i = find(c.name);
    if (i == nullptr)
        return IMC_ERR_NO_INTERFACE;
    *ifhandle = i->ifhandle;
    switch (c.op) {
    case SR_IM_CHANGE_DELETE:
        // The order matters: the copy is taken while the interface still exists, since flush()
        // describes the deletion from it, and found_ is cleared before the entry it may point to
        // goes. The name stays in handles_ for a later create.
        touch(i->ifhandle);
        found_ = nullptr;
        intfs_.erase(i->ifhandle);
        return 0;
    case SR_IM_CHANGE_STATE:
        // Checked before touch(), so a refused state leaves no entry in the batch.
        if (c.value < IMC_STATE_ADMIN_DOWN || c.value > IMC_STATE_UP)
            return IMC_ERR_INVALID_ARG;
        touch(i->ifhandle);
        i->state = c.value;
        return 0;
    case SR_IM_CHANGE_ADDR_ADD:
        return do_addr_add(*i, c);
    case SR_IM_CHANGE_ADDR_DEL:
        return do_addr_del(*i, c);
    default:
        return IMC_ERR_INVALID_ARG;
    }
}

ekkono im_service::do_create(const sr_im_change &c, uint32_t *ifhandle)
{
    // The change carries a wider value than the 16-bit interface type; larger values are refused,
    // not cut.
    if (!name_valid(c.name) || c.value > UINT16_MAX)
        return IMC_ERR_INVALID_ARG;
    if (intf *existing = find(c.name)) {
        *ifhandle = existing->ifhandle;
        return IMC_ERR_EXISTS;
    }
    // try_emplace() leaves an existing entry alone, so a name that is deleted and created again
    // gets its old handle. Names that are new take the next number: with no file read, the first
    // gets 0x100 and the second 0x101.
    auto [h, fresh] = handles_.try_emplace(c.name, next_handle_);
    if (fresh) {
        next_handle_++;
        char line[2 * IMC_IFNAME_MAX];
        // This is the format that start() parses, for example "0x100 eth0". name_valid() has
        // bounded the name, so the line fits.
        snprintf(line, sizeof(line), "0x%x %s\n", h->second, c.name.c_str());
        handles_pending_ += line;
    }
    // Called before intfs_ gets the entry, so a fresh interface is noted as not existing before.
    // After a delete in the same batch the earlier copy stands, and flush() reports the pair as an
    // update if something the callback asked for differs, otherwise not at all.
    touch(h->second);
    intf &i = intfs_[h->second];
    found_ = &i;
    i.name = c.name;
    i.ifhandle = h->second;
    // A value of 0 asks for the default type.
    i.iftype = c.value != 0 ? (uint16_t)c.value : DEFAULT_IFTYPE;
    i.location = c.location;
    // Clients hear of the state at the end of the batch, so a create followed by a change to up
    // arrives as one creation with state up.
    i.state = IMC_STATE_DOWN;
    i.lists[0].afi = SR_IM_AFI_IPV4;
    i.lists[1].afi = SR_IM_AFI_IPV6;
    // Comes after the handle is set, because the registry is asked by handle.
    refresh_tables(i);
    *ifhandle = i.ifhandle;
    return 0;
}

// An address already on the interface is replaced. IPv4: a primary address
// replaces the previous primary and comes first; IPv6 addresses are neither
// primary nor secondary.
ekkono im_service::do_addr_add(intf &i, const sr_im_change &c)
{
    uint32_t host_len = c.afi == SR_IM_AFI_IPV4 ? 32 : 128;
    const uint32_t known = ADRP_AL_ADDR_PRIMARY | ADRP_AL_ADDR_INACTIVE;
    // An unknown family would get 128 as its host length but is refused here, before afi - 1 is
    // used as an index.
    if (!afi_valid(c.afi) || c.prefix_len > host_len || (c.flags & ~known) != 0)
        return IMC_ERR_INVALID_ARG;
    touch(i.ifhandle);
    sr_im_addr a;
    memcpy(a.addr, c.addr, addr_bytes(c.afi));
    a.prefix_len = c.prefix_len;
    a.tag = c.tag;
    // The primary flag is dropped for IPv6 instead of being refused, so an IPv6 address is
    // appended like any other.
    a.flags = c.afi == SR_IM_AFI_IPV4 ? c.flags : c.flags & ~(uint32_t)ADRP_AL_ADDR_PRIMARY;
    std::vector<sr_im_addr> &addrs = i.lists[c.afi - 1].addrs;
    bool primary = (a.flags & ADRP_AL_ADDR_PRIMARY) != 0;
    // The old entry goes first, so an address stands once in its list. With A primary and B
    // secondary, adding B as primary removes both and leaves B alone; adding C as secondary leaves
    // A, B, C.
    std::erase_if(addrs, [&](const sr_im_addr &o) {
        return same_bytes(c.afi, o.addr, a.addr) || (primary && (o.flags & ADRP_AL_ADDR_PRIMARY) != 0);
    });
    if (primary)
        addrs.insert(addrs.begin(), a);
    else
        addrs.push_back(a);
    return 0;
}

// Prefix length 0 removes the address whatever its length.
ekkono im_service::do_addr_del(intf &i, const sr_im_change &c)
{
    if (!afi_valid(c.afi))
        return IMC_ERR_INVALID_ARG;
    std::vector<sr_im_addr> &addrs = i.lists[c.afi - 1].addrs;
    // An entry of length 24 matches a request for 24 or 0, but not for 16. At most one entry can
    // match, since do_addr_add() keeps an address once per list.
    auto it = std::find_if(addrs.begin(), addrs.end(), [&](const sr_im_addr &o) {
        return same_bytes(c.afi, o.addr, c.addr) && (c.prefix_len == 0 || o.prefix_len == c.prefix_len);
    });
    if (it == addrs.end())
        return IMC_ERR_NO_ADDRESS;
    // Taken once the address is known to exist and before it is erased. touch() copies the
    // interface without altering it, so the iterator stays valid.
    touch(i.ifhandle);
    addrs.erase(it);
    return 0;
}

// --- Notifications ------------------------------------------------------------------------

uint32_t im_service::regs::mask_for(const intf &i) const
{
    // The three ways of registering add up: state by wildcard and IPv4 addresses by name give both
    // attributes for that one interface and state alone for others.
    uint32_t mask = wildcard;
    if (!by_name.empty()) {
        auto n = by_name.find(i.name);
        if (n != by_name.end())
            mask |= n->second;
    }
    if (!by_handle.empty()) {
        auto h = by_handle.find(i.ifhandle);
        if (h != by_handle.end())
            mask |= h->second;
    }
    return mask;
}

// The record that tells a callback with registration `mask` what the batch
// did to one interface; false when it did nothing that the callback asked for.
bool im_service::build_record(const touched &t, const intf *now, uint32_t mask, sr_im_record *rec) const
{
    // An interface that was created and deleted within the same batch is passed over: it existed
    // neither before nor after.
    if (mask == 0 || (!t.existed && now == nullptr))
        return false;
    // A deleted interface is described from the copy that touch() kept.
    const intf &shown = now != nullptr ? *now : t.before;
    rec->kind = IMC_RECORD_INTF;
    rec->iftype = shown.iftype;
    rec->ifhandle = shown.ifhandle;
    rec->flags = shown.location != IMC_NODE_NONE ? IMC_RECORD_FLAG_LOCATION : 0;
    rec->name = shown.name;
    // The caller reuses one record for many interfaces, so attributes of the previous one must go.
    rec->attrs.clear();

    // Returns the address of the list itself, or null for an empty one. The record therefore
    // points into the copy and the live interface, and must be written out before either changes.
    auto non_empty = [](const sr_im_addr_list &l) { return l.addrs.empty() ? nullptr : &l; };
    bool addrs_changed[SR_IM_AFI_COUNT] = {};
    bool any_addr = false;
    for (uint32_t afi = SR_IM_AFI_IPV4; afi <= SR_IM_AFI_IPV6; afi++) {
        if ((mask & reg_bit(afi)) == 0)
            continue;
        const sr_im_addr_list *before = t.existed ? non_empty(t.before.lists[afi - 1]) : nullptr;
        const sr_im_addr_list *after = now != nullptr ? non_empty(now->lists[afi - 1]) : nullptr;
        // With an interface on both sides the lists are compared, table id included. For a
        // creation or deletion, having addresses at all counts as a change.
        if (t.existed && now != nullptr)
            addrs_changed[afi - 1] = lists_differ(t.before.lists[afi - 1], now->lists[afi - 1]);
        else
            addrs_changed[afi - 1] = before != nullptr || after != nullptr;
        any_addr |= addrs_changed[afi - 1];
    }
    bool state_changed = t.existed && now != nullptr && t.before.state != now->state;

    // A creation or deletion is told to a callback even if it has no addresses to report, an
    // update just when it touches something in the mask. With IPv4 alone registered, a change from
    // up to down gives no record.
    if (!t.existed)
        rec->event = IMC_EVENT_CREATE;
    else if (now == nullptr)
        rec->event = IMC_EVENT_DELETE;
    else if ((state_changed && (mask & REG_STATE) != 0) || any_addr)
        rec->event = IMC_EVENT_UPDATE;
    else
        return false;

    if ((mask & REG_STATE) != 0 && (rec->event != IMC_EVENT_UPDATE || state_changed || any_addr)) {
        sr_im_record_attr a;
        a.attr = IMC_ATTR_STATE;
        // A deleted interface is reported as down, whatever its last state was.
        a.state = now != nullptr ? now->state : (uint32_t)IMC_STATE_DOWN;
        rec->attrs.push_back(a);
    }
    for (uint32_t afi = SR_IM_AFI_IPV4; afi <= SR_IM_AFI_IPV6; afi++) {
        if (!addrs_changed[afi - 1])
            continue;
        sr_im_record_attr a;
        a.attr = IMC_ATTR_ADDRESSES;
        a.caps = addr_caps(afi);
        // A null list stands for no addresses on that side: the new one is null for a deletion,
        // the old one for a creation.
        a.new_tlv.list = now != nullptr ? non_empty(now->lists[afi - 1]) : nullptr;
        a.old_tlv.list = t.existed ? non_empty(t.before.lists[afi - 1]) : nullptr;
        rec->attrs.push_back(a);
    }
    return true;
}

// Sends every callback the records of the interfaces the batch touched, one
// bulk per callback (cut only when very large), then forgets the batch.
//
// Callbacks registered by wildcard alone see every interface with the same
// attributes, so the bulk of one is the bulk of every other with the same
// attributes but for the callback handle in front: it is built once per
// attribute mask and sent again with the handle patched. Bulks go out in
// the order of the connections and callbacks all the same.
void im_service::flush()
{
    if (touched_.empty())
        return;
    // About what a record with a few addresses takes.
    constexpr size_t RECORD_BYTES = 160;
    // A guess that saves regrowing the buffer: 100 touched interfaces reserve 16000 bytes. It is
    // capped near the split size, since a bulk is sent once it gets there, with 4096 bytes to
    // spare for the record that crosses it.
    const size_t expect = std::min(touched_.size() * RECORD_BYTES, BULK_SPLIT_BYTES + 4096);
    // The interfaces as they are now, looked up once for every callback.
    std::vector<const intf *> now(touched_.size());
    for (size_t n = 0; n < touched_.size(); n++) {
        auto it = intfs_.find(touched_[n].ifhandle);
        now[n] = it != intfs_.end() ? &it->second : nullptr;
    }
    std::vector<shared_bulk> &shared = shared_bulks_;
    // Entries are marked free, not erased, so their writers can be used again.
    for (shared_bulk &b : shared)
        b.mask = 0;  // none built yet in this flush (0 is no registration's)
    // Serves callbacks that cannot share a bulk. Writers are refilled or patched once notify() has
    // returned, so notify() must be done with their content by then.
    sr_writer &own = own_bulk_;
    sr_im_record rec;
    // Builds the bulks of one callback into `w`, sending each that fills up
    // (*cut set then). True when the last one is left in `w`, finished, for
    // the caller to send.
    auto build = [&](uint64_t peer, uint32_t cb, const regs &r, sr_writer &w, bool *cut) {
        // Opened with the first record, so a callback with nothing to hear gets no empty bulk.
        std::optional<sr_im_bulk_writer> bulk;
        *cut = false;
        for (size_t n = 0; n < touched_.size(); n++) {
            const touched &t = touched_[n];
            const intf *i = now[n];
            // Registrations by name or handle are matched against the copy when the interface is
            // gone, or its deletion would go untold.
            if (!build_record(t, i, r.mask_for(i != nullptr ? *i : t.before), &rec))
                continue;
            if (!bulk) {
                w.clear();
                w.reserve(expect);
                bulk.emplace(w, cb);
            }
            bulk->add(rec);
            // Tested after adding, so a bulk may pass the limit by part of one record.
            if (w.payload_size() >= BULK_SPLIT_BYTES) {
                bulk->finish();
                server().notify(peer, SR_SVC_IMGR, SR_IM_NOTIFY_BULK, w);
                bulk.reset();
                *cut = true;
            }
        }
        // Either nothing concerned this callback or the last record filled a bulk that has been
        // sent; *cut tells the two apart.
        if (!bulk)
            return false;
        bulk->finish();
        return true;
    };
    bool cut = false;
    for (auto &[peer, c] : clients_) {
        for (auto &[cb, r] : c.by_cb) {
            // The mask of such a callback can differ from one interface to the next, so its bulk
            // cannot stand in for that of another callback.
            if (!r.by_name.empty() || !r.by_handle.empty()) {
                if (build(peer, cb, r, own, &cut))
                    server().notify(peer, SR_SVC_IMGR, SR_IM_NOTIFY_BULK, own);
                continue;
            }
            if (r.wildcard == 0)
                continue;  // registered for nothing
            // A linear search will do: three attribute flags combine into at most seven non-zero
            // masks.
            auto same = std::find_if(shared.begin(), shared.end(),
                                     [&](const shared_bulk &b) { return b.mask == r.wildcard; });
            if (same == shared.end()) {
                auto unused = std::find_if(shared.begin(), shared.end(),
                                           [](const shared_bulk &b) { return b.mask == 0; });
                // The reference is good for this round alone, since a later emplace_back() may
                // move the entries.
                shared_bulk &b = unused != shared.end() ? *unused : shared.emplace_back();
                b.mask = r.wildcard;
                bool left = build(peer, cb, r, b.w, &cut);
                // Three outcomes steer later callbacks with the same mask. One whole bulk left in
                // b.w can be sent again. Nothing left and nothing cut means there is nothing to
                // tell them. After a cut b.w holds the last part at most, so the bulks are built
                // again for each callback.
                b.reusable = left && !cut;
                b.empty = !left && !cut;
                if (left)
                    server().notify(peer, SR_SVC_IMGR, SR_IM_NOTIFY_BULK, b.w);
            } else if (same->reusable) {
                // Changes the callback handle in the finished bulk; the records stay as they were
                // built for the first callback.
                sr_im_bulk_writer::readdress(same->w, cb);
                server().notify(peer, SR_SVC_IMGR, SR_IM_NOTIFY_BULK, same->w);
            } else if (!same->empty && build(peer, cb, r, own, &cut)) {
                // Cut into several: built again for this callback.
                server().notify(peer, SR_SVC_IMGR, SR_IM_NOTIFY_BULK, own);
            }
        }
    }
    // The room of a batch of up to some thousands of interfaces is kept for
    // the next one, already mapped; a bigger batch gives all of it back.
    if (touched_.size() > KEEP_BATCH_ROOM) {
        // Swapping with an empty temporary gives the memory back, which clear() does not.
        std::vector<touched>().swap(touched_);
        std::unordered_map<uint32_t, size_t>().swap(touched_at_);
        std::vector<shared_bulk>().swap(shared_bulks_);
        own_bulk_ = sr_writer();
    } else {
        // Both are emptied together, since touched_at_ holds places in touched_. This ends the
        // batch: the next touch() takes a fresh copy.
        touched_.clear();
        touched_at_.clear();
    }
}

// --- Registrations -----------------------------------------------------------------------

// Whether an entry is well formed for its kind; *mask gets its attributes.
ekkono im_service::check_entry(uint32_t kind, const sr_im_reg_entry &e, uint32_t *mask) const
{
    // The message field is wider than a handle; register_entry() casts it to 32 bits, so larger
    // values must stop here.
    if (e.ifhandle > UINT32_MAX)
        return IMC_ERR_INVALID_ARG;
    // Neither handle nor name means all interfaces. The two checks that follow tie this form to
    // the registration kind, but leave IMC_REG_UNREGISTER free to use either form.
    bool wildcard = e.ifhandle == 0 && e.ifname.empty();
    if (kind == IMC_REG_WILDCARD && !wildcard)
        return IMC_ERR_INVALID_ARG;
    if (kind == IMC_REG_REGISTER && wildcard)
        return IMC_ERR_INVALID_ARG;
    if (!e.ifname.empty() && !name_valid(e.ifname))
        return IMC_ERR_INVALID_ARG;
    // A node class filter of value 0 is the one filter accepted.
    for (const sr_im_filter &f : e.filters)
        if (f.type != IMC_FILTER_NODE_CLASS || f.value != 0)
            return IMC_ERR_INVALID_ARG;
    // The capability pair must name the same family twice: IPv4 with an IPv6 address capability is
    // refused. Both left 0 is accepted and is enough for an entry that asks for state alone.
    uint32_t family = 0;
    if (e.caps_a == IMC_CAPS_IPV4 && e.caps_b == IMC_CAPS_IPV4_ADDR)
        family = REG_IPV4;
    else if (e.caps_a == IMC_CAPS_IPV6 && e.caps_b == IMC_CAPS_IPV6_ADDR)
        family = REG_IPV6;
    else if (e.caps_a != 0 || e.caps_b != 0)
        return IMC_ERR_BAD_CAPS;
    *mask = 0;
    // An entry carries one family, so addresses of both families take two entries. Asking for
    // addresses without a family is an error in the capabilities, not in the attribute.
    for (uint16_t attr : e.attrs) {
        if (attr == IMC_ATTR_STATE)
            *mask |= REG_STATE;
        else if (attr == IMC_ATTR_ADDRESSES && family != 0)
            *mask |= family;
        else if (attr == IMC_ATTR_ADDRESSES)
            return IMC_ERR_BAD_CAPS;
        else
            return IMC_ERR_BAD_ATTR;
    }
    // An entry that lists no attributes is refused.
    return *mask != 0 ? 0 : IMC_ERR_INVALID_ARG;
}

ekkono im_service::register_entry(regs &r, uint32_t kind, const sr_im_reg_entry &e, uint32_t mask)
{
    // A handle takes precedence over a name if an entry has both. Indexing creates a missing slot
    // with mask 0, also when unregistering, and the code below removes it again.
    uint32_t *slot;
    if (e.ifhandle != 0)
        slot = &r.by_handle[(uint32_t)e.ifhandle];
    else if (!e.ifname.empty())
        slot = &r.by_name[e.ifname];
    else
        slot = &r.wildcard;
    if (kind != IMC_REG_UNREGISTER) {
        *slot |= mask;
        return 0;
    }
    // One held attribute is enough: withdrawing state and IPv4 where state alone is held succeeds,
    // and a second try gives IMC_ERR_NOT_REGISTERED.
    bool held = (*slot & mask) != 0;
    *slot &= ~mask;
    // Empty slots are erased because flush() takes any entry in by_name or by_handle as a sign
    // that the callback cannot share a bulk.
    if (*slot == 0) {
        if (e.ifhandle != 0)
            r.by_handle.erase((uint32_t)e.ifhandle);
        else if (!e.ifname.empty())
            r.by_name.erase(e.ifname);
    }
    return held ? 0 : IMC_ERR_NOT_REGISTERED;
}

// --- Client face ---------------------------------------------------------------------------

ekkono im_service::op_bind(sr_request &req, const sr_im_bind &m, sr_writer &reply)
{
    auto c = clients_.find(req.peer.id);
    if (c == clients_.end())
        return sr_fail(reply, SR_ERR_NOT_REGISTERED, "not an interface-manager connection");
    // Called here too, so that a client hears of binding changes even if no batch has been applied
    // yet.
    follow_registry();
    // Binding again replaces the name and keeps the registrations.
    c->second.state = conn_state::BOUND;
    c->second.name = m.name;
    return 0;
}

ekkono im_service::op_attr_register(sr_request &req, const sr_im_reg_request &m, sr_writer &reply)
{
    auto c = clients_.find(req.peer.id);
    if (c == clients_.end() || c->second.state != conn_state::BOUND)
        return sr_fail(reply, IMC_ERR_NOT_BOUND, "%s", im_why(IMC_ERR_NOT_BOUND));
    if (m.kind != IMC_REG_WILDCARD && m.kind != IMC_REG_REGISTER && m.kind != IMC_REG_UNREGISTER)
        return sr_fail(reply, IMC_ERR_INVALID_ARG, "registration kind %u", m.kind);
    // Indexing creates an entry for a callback not seen before; it is taken out at the end if it
    // holds nothing by then.
    regs &r = c->second.by_cb[m.cb_handle];
    sr_im_reg_reply out;
    out.results.reserve(m.entries.size());
    regs added;  // what this request adds, to tell it what exists
    for (const sr_im_reg_entry &e : m.entries) {
        uint32_t mask = 0;
        // Entries are judged one by one: a refused entry leaves the others in force, and
        // results[n] belongs to entry n.
        ekkono rc = check_entry(m.kind, e, &mask);
        if (rc == 0)
            rc = register_entry(r, m.kind, e, mask);
        // Collected apart from r, so interfaces covered just by earlier registrations are not told
        // again. Repeating a registration that is already held does tell its interfaces again.
        if (rc == 0 && m.kind != IMC_REG_UNREGISTER)
            register_entry(added, m.kind, e, mask);
        out.results.push_back(rc);
    }
    // Existing interfaces are told as creations, in handle order.
    sr_writer w;
    std::unique_ptr<sr_im_bulk_writer> bulk;
    sr_im_record rec;
    for (const intf *in : in_handle_order()) {
        const intf &i = *in;
        // An entry marked as not existing before makes build_record() report the interface as new,
        // with its present state and addresses as far as the mask asks for them.
        touched t{i.ifhandle, false, intf{}};
        if (!build_record(t, &i, added.mask_for(i), &rec))
            continue;
        if (bulk == nullptr)
            bulk = std::make_unique<sr_im_bulk_writer>(w, m.cb_handle);
        bulk->add(rec);
        if (w.payload_size() >= BULK_SPLIT_BYTES) {
            bulk->finish();
            server().notify(req.peer.id, SR_SVC_IMGR, SR_IM_NOTIFY_BULK, w);
            bulk.reset();
            // The split is the same as in flush(), and the emptied writer takes the next bulk.
            w.clear();
        }
    }
    if (bulk != nullptr) {
        bulk->finish();
        server().notify(req.peer.id, SR_SVC_IMGR, SR_IM_NOTIFY_BULK, w);
    }
    // Reached, for example, when the last registration was withdrawn or when no entry of a new
    // callback was accepted.
    if (r.wildcard == 0 && r.by_name.empty() && r.by_handle.empty())
        c->second.by_cb.erase(m.cb_handle);
    sr_write(reply, out);
    return 0;
}

ekkono im_service::op_attr_query(sr_request &, const sr_im_query_request &m, sr_writer &reply)
{
    follow_registry();
    sr_im_query_reply out;
    // answers[n] belongs to items[n]. A failing item gets a status of its own and leaves the other
    // answers and the operation itself unaffected.
    out.answers.resize(m.items.size());
    for (size_t n = 0; n < m.items.size(); n++) {
        const sr_im_query_item &q = m.items[n];
        sr_im_query_answer &a = out.answers[n];
        auto it = intfs_.find(q.ifhandle);
        if (it == intfs_.end()) {
            a.status = IMC_ERR_NO_INTERFACE;
        } else if (q.attr == IMC_ATTR_STATE) {
            a.state = it->second.state;
        } else if (q.attr == IMC_ATTR_ADDRESSES) {
            uint32_t afi = 0;
            // The address family is judged by caps_b alone here, unlike in check_entry(), which
            // wants a matching pair.
            if (q.caps_b == IMC_CAPS_IPV4_ADDR)
                afi = SR_IM_AFI_IPV4;
            else if (q.caps_b == IMC_CAPS_IPV6_ADDR)
                afi = SR_IM_AFI_IPV6;
            if (afi == 0) {
                a.status = IMC_ERR_BAD_CAPS;
            } else if (!it->second.lists[afi - 1].addrs.empty()) {
                // Points at the interface's own list, so the reply has to be written before any
                // change is applied. An interface with no addresses is no error: its list is
                // simply not set.
                a.tlv.list = &it->second.lists[afi - 1];
            }
        } else {
            a.status = IMC_ERR_BAD_ATTR;
        }
    }
    sr_write(reply, out);
    return 0;
}

ekkono im_service::op_intf_info(sr_request &, const sr_im_info_request &m, sr_writer &reply)
{
    sr_im_info_reply out;
    auto it = intfs_.find(m.ifhandle);
    if (it == intfs_.end()) {
        // A missing interface is told in the status of the reply while the operation succeeds, as
        // in op_intf_find().
        out.status = IMC_ERR_NO_INTERFACE;
    } else {
        out.name = it->second.name;
        out.iftype = it->second.iftype;
        out.location = it->second.location;
        out.state = it->second.state;
    }
    sr_write(reply, out);
    return 0;
}

ekkono im_service::op_intf_find(sr_request &, const sr_im_find_request &m, sr_writer &reply)
{
    sr_im_find_reply out;
    // The name of a deleted interface is not found, although its handle is still reserved in
    // handles_.
    intf *i = find(m.name);
    if (i == nullptr)
        out.status = IMC_ERR_NO_INTERFACE;
    else
        out.ifhandle = i->ifhandle;
    sr_write(reply, out);
    return 0;
}

// --- Control face over the socket ------------------------------------------------------------

// A batch is read twice rather than held: once to check it is whole and
// well formed (nothing is applied otherwise), then change by change as it
// is applied.
ekkono im_service::op_apply(sr_request &req, sr_writer &reply)
{
    uint32_t count = 0;
    if (!sr_im_apply_request_read_count(req.in, &count))
        return SR_ERR_PROTOCOL;
    // The copy keeps its place at the first change while req.in moves on through the checking
    // pass.
    sr_reader changes = req.in;
    sr_im_change c;
    for (uint32_t n = 0; n < count; n++)
        if (!sr_read(req.in, c))
            return SR_ERR_PROTOCOL;
    sr_im_apply_reply out;
    // One change object is refilled at each call, which is enough because apply_one() is done with
    // it before the next is asked for. The result of the read is ignored, as the same bytes were
    // read successfully in the first pass.
    out.results = apply_each(count, [&]() {
        (void)sr_read(changes, c);
        return &c;
    });
    // A single change refused is reported with its reason (platformctl).
    if (out.results.size() == 1 && out.results[0].result != 0)
        return sr_fail(reply, out.results[0].result, "%s", im_why(out.results[0].result));
    // In a batch of several, refusals travel in the results and the operation itself succeeds. A
    // count of 0 gives an empty list of results.
    sr_write(reply, out);
    return 0;
}

ekkono im_service::op_show(sr_request &, const sr_im_show_request &m, sr_writer &reply)
{
    sr_im_show_reply out = show(m.name);
    // A name that finds nothing is an error, but showing all interfaces when there are none is an
    // empty list.
    if (!m.name.empty() && out.intfs.empty())
        return sr_fail(reply, IMC_ERR_NO_INTERFACE, "%s", im_why(IMC_ERR_NO_INTERFACE));
    sr_write(reply, out);
    return 0;
}

ekkono im_service::op_restart(sr_request &, sr_writer &)
{
    restart();
    return 0;
}
