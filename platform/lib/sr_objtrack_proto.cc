// Codecs of the object-tracking service's messages.
#include "sr_objtrack_proto.h"

// Smallest wire sizes of list items, for count checks.
static constexpr size_t NAME_WIRE = 4;
// A change is a name and a u32 state, 8 bytes when the name is empty.
static constexpr size_t CHANGE_WIRE = NAME_WIRE + 4;
// Two strings, state and follow, then the client number: 20 bytes.
static constexpr size_t OBJECT_ROW_WIRE = NAME_WIRE + 8 + NAME_WIRE + 4;
// The last 4 are the count of the nested object list, giving 16 bytes for a client with no
// objects.
static constexpr size_t CLIENT_ROW_WIRE = NAME_WIRE + 8 + 4;

static void write_names(sr_writer &w, const std::vector<std::string_view> &names)
{
    w.u32((uint32_t)names.size());
    for (std::string_view n : names)
        w.str(n);
}

// The names are views, not copies, so the bytes they were read from must outlive the message.
static void read_names(sr_reader &r, std::vector<std::string_view> *names)
{
    uint32_t n = r.count(NAME_WIRE);
    names->clear();
    names->reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++)
        names->push_back(r.str());
}

void sr_ot_bind_msg::write(sr_writer &w) const
{
    w.u32(version);
    w.str(name);
}

bool sr_ot_bind_msg::read(sr_reader &r)
{
    version = r.u32();
    name = r.str();
    return r.ok();
}

void sr_ot_value_msg::write(sr_writer &w) const
{
    w.u32(value);
}

bool sr_ot_value_msg::read(sr_reader &r)
{
    value = r.u32();
    return r.ok();
}

void sr_ot_name_msg::write(sr_writer &w) const
{
    w.u32(handle);
    w.str(name);
}

bool sr_ot_name_msg::read(sr_reader &r)
{
    handle = r.u32();
    name = r.str();
    return r.ok();
}

void sr_ot_state_msg::write(sr_writer &w) const
{
    // Adds up the exact size first so the buffer need not grow while writing. Names of 1 and 3
    // characters give 4 + 9 + 11 = 24 bytes.
    size_t bytes = 4;
    for (const sr_ot_change &c : changes)
        bytes += CHANGE_WIRE + c.name.size();
    w.reserve(bytes);
    w.u32((uint32_t)changes.size());
    for (const sr_ot_change &c : changes) {
        w.str(c.name);
        w.u32(c.state);
    }
}

bool sr_ot_state_msg::read(sr_reader &r)
{
    uint32_t n = r.count(CHANGE_WIRE);
    changes.clear();
    // Clearing before resizing gives fresh elements, so nothing from an earlier read remains in a
    // reused message. After a failure the list keeps n entries, the later ones still at their
    // defaults.
    changes.resize(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        changes[i].name = r.str();
        changes[i].state = r.u32();
    }
    return r.ok();
}

void sr_ot_define_msg::write(sr_writer &w) const
{
    w.str(name);
    w.u32(state);
    w.u32(follow);
    w.str(ifname);
}

bool sr_ot_define_msg::read(sr_reader &r)
{
    name = r.str();
    state = r.u32();
    follow = r.u32();
    ifname = r.str();
    return r.ok();
}

void sr_ot_set_state_msg::write(sr_writer &w) const
{
    w.u32(state);
    // One state applies to all the names, so it is sent once ahead of them.
    write_names(w, names);
}

bool sr_ot_set_state_msg::read(sr_reader &r)
{
    state = r.u32();
    read_names(r, &names);
    return r.ok();
}

void sr_ot_list_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)objects.size());
    for (const sr_ot_object_row &o : objects) {
        w.str(o.name);
        w.u32(o.state);
        w.u32(o.follow);
        w.str(o.ifname);
        w.u32(o.clients);
    }
}

// Objects are filled in place, and the loop checks the reader before each row, so a bad row ends
// it early.
bool sr_ot_list_reply::read(sr_reader &r)
{
    uint32_t n = r.count(OBJECT_ROW_WIRE);
    objects.clear();
    objects.resize(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_ot_object_row &o = objects[i];
        o.name = r.str();
        o.state = r.u32();
        o.follow = r.u32();
        o.ifname = r.str();
        o.clients = r.u32();
    }
    return r.ok();
}

void sr_ot_clients_reply::write(sr_writer &w) const
{
    w.u32((uint32_t)clients.size());
    for (const sr_ot_client_row &c : clients) {
        w.str(c.name);
        w.u32(c.pid);
        w.u32(c.handle);
        write_names(w, c.objects);
    }
}

bool sr_ot_clients_reply::read(sr_reader &r)
{
    uint32_t n = r.count(CLIENT_ROW_WIRE);
    clients.clear();
    clients.resize(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_ot_client_row &c = clients[i];
        c.name = r.str();
        c.pid = r.u32();
        c.handle = r.u32();
        // The nested list has its own count check, because CLIENT_ROW_WIRE covers just its count
        // field.
        read_names(r, &c.objects);
    }
    return r.ok();
}
