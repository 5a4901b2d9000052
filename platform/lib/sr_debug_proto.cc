// Codecs of the debug service's messages.
#include "sr_debug_proto.h"

namespace {

// Shared by the register message and the list reply, so a layout change here alters both.
// sr_debug_option_msg writes the same name and flag by itself and must be kept in step by hand.
void write_options(sr_writer &w, const std::vector<sr_debug_option> &options)
{
    w.u32((uint32_t)options.size());
    for (const sr_debug_option &o : options) {
        w.str(o.name);
        w.u8(o.on ? 1 : 0);
    }
}

// Returns nothing: callers learn of a short or bad list only by asking r.ok() afterwards, as both
// do.
void read_options(sr_reader &r, std::vector<sr_debug_option> *options)
{
    // An option takes at least 5 bytes, 4 for the length of its name and 1 for the flag.
    uint32_t n = r.count(4 + 1);
    options->clear();
    options->reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); i++) {
        sr_debug_option o;
        o.name = r.str();
        // Any non-zero byte counts as on, although the writer sends just 0 or 1.
        o.on = r.u8() != 0;
        options->push_back(o);
    }
}

}  // namespace

void sr_debug_register_msg::write(sr_writer &w) const
{
    w.str(path);
    write_options(w, options);
}

bool sr_debug_register_msg::read(sr_reader &r)
{
    path = r.str();
    read_options(r, &options);
    return r.ok();
}

void sr_debug_unregister_msg::write(sr_writer &w) const
{
    w.str(path);
}

bool sr_debug_unregister_msg::read(sr_reader &r)
{
    path = r.str();
    return r.ok();
}

void sr_debug_option_msg::write(sr_writer &w) const
{
    w.str(option.name);
    w.u8(option.on ? 1 : 0);
}

bool sr_debug_option_msg::read(sr_reader &r)
{
    option.name = r.str();
    option.on = r.u8() != 0;
    return r.ok();
}

void sr_debug_list_msg::write(sr_writer &w) const
{
    w.str(process);
}

bool sr_debug_list_msg::read(sr_reader &r)
{
    process = r.str();
    return r.ok();
}

void sr_debug_list_reply::write(sr_writer &w) const
{
    write_options(w, options);
}

bool sr_debug_list_reply::read(sr_reader &r)
{
    read_options(r, &options);
    return r.ok();
}

void sr_debug_set_msg::write(sr_writer &w) const
{
    w.str(process);
    w.str(option);
    // Flat fields rather than an sr_debug_option, since the process name goes first.
    w.u8(on ? 1 : 0);
}

bool sr_debug_set_msg::read(sr_reader &r)
{
    process = r.str();
    option = r.str();
    on = r.u8() != 0;
    return r.ok();
}
