// Generic printing of a record by its descriptor, one line per value:
//
//   ipv6_static_route_bd
//     vrf_name: "default"
//     paths: [1]
//       [0]:
//         next_hop: 2001:db8::1
//         last_bfd_state: NEXTHOP_BFD_UP (2)
//     evt_hist:
//       evt_class_name: "IP-STATIC-TOPO-CLASS"
//
// Texts are quoted, with quotes, backslashes and unprintable bytes escaped,
// so that a record received from another process cannot drive the terminal.
// An absent pointer prints "(none)", a NULL text "(null)". Enumeration values
// are named from the "%ids%" row of the enumeration's dictionary in the
// descriptor library; without the library the number alone is printed. A
// `PD` value prints like `D`: the marker has no meaning to the printer.
#include <arpa/inet.h>
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <string>

#include "bag.h"
#include "bag_program.h"

using bag_program::field_def;
using bag_program::kind;
using bag_program::slot;
using bag_program::type_def;

namespace {

using value_names = std::map<uint32_t, std::string>;

std::mutex g_lock;
// Per "library/version/enumeration": the value names (empty when unknown).
std::map<std::string, value_names> g_enums;

template <typename T>
T load(const uint8_t *p)
{
    T v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// Parses "0:NAME;1:NAME;".
value_names parse_ids(const char *text)
{
    value_names names;
    while (*text != '\0') {
        char *end;
        unsigned long v = strtoul(text, &end, 10);
        if (end == text || *end != ':')
            break;
        const char *name = end + 1;
        const char *semi = strchr(name, ';');
        if (semi == nullptr)
            break;
        names[uint32_t(v)] = std::string(name, semi);
        text = semi + 1;
    }
    return names;
}

const value_names &enum_names(const bag_descriptor_td *descriptor, const std::string &enumeration)
{
    std::string key = std::string(descriptor->library) + "/" + std::to_string(descriptor->major_version) + "." +
                      std::to_string(descriptor->minor_version) + "/" + enumeration;
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_enums.find(key);
    if (it != g_enums.end())
        return it->second;
    value_names names;
    std::string ids(256, '\0');
    size_t len = 0;
    ekkono rc = BAG_ERR_NOT_FOUND;
    if (!enumeration.empty()) {
        rc = bag_describe(descriptor, enumeration.c_str(), "%ids%", ids.data(), ids.size(), &len);
        if (rc == BAG_ERR_BUFFER) {
            ids.assign(len + 1, '\0');
            rc = bag_describe(descriptor, enumeration.c_str(), "%ids%", ids.data(), ids.size(), &len);
        }
    }
    if (rc == 0)
        names = parse_ids(ids.c_str());
    return g_enums.emplace(key, std::move(names)).first->second;
}

class printer {
public:
    printer(FILE *out, const bag_descriptor_td *descriptor) : out_(out), descriptor_(descriptor) {}

    void fields(const type_def &t, const uint8_t *base, int depth)
    {
        for (const field_def &f : t.fields)
            field(f, base, depth);
    }

private:
    FILE *out_;
    const bag_descriptor_td *descriptor_;

    void indent(int depth) { fprintf(out_, "%*s", depth * 2, ""); }

    void text(const char *s)
    {
        if (s == nullptr) {
            fputs("(null)", out_);
            return;
        }
        fputc('"', out_);
        for (; *s != '\0'; ++s) {
            unsigned char c = (unsigned char)*s;
            if (c == '"' || c == '\\')
                fprintf(out_, "\\%c", c);
            else if (c < 0x20 || c >= 0x7f)
                fprintf(out_, "\\x%02x", c);
            else
                fputc(c, out_);
        }
        fputc('"', out_);
    }

    void address(const uint8_t *p, int family)
    {
        char buf[INET6_ADDRSTRLEN];
        if (inet_ntop(family, p, buf, sizeof(buf)) != nullptr)
            fputs(buf, out_);
        else
            fputs("ERROR", out_);
    }

    void enumeration(const slot &s, uint32_t v)
    {
        const value_names &names = enum_names(descriptor_, s.enum_name);
        auto it = names.find(v);
        if (it != names.end()) {
            text_plain(it->second);
            fprintf(out_, " (%u)", v);
        } else {
            fprintf(out_, "%u", v);
        }
    }

    // A name from a dictionary, printed bare when it is a plain identifier.
    void text_plain(const std::string &name)
    {
        for (char c : name)
            if (!(isalnum((unsigned char)c) || c == '_')) {
                text(name.c_str());
                return;
            }
        fputs(name.c_str(), out_);
    }

    bool is_structure(const slot &s) { return s.k == kind::ref && !s.type->scalar; }

    // A scalar value on the current line.
    void scalar(const slot &s, const uint8_t *p)
    {
        kind k = s.k == kind::ref ? s.type->scalar_kind : s.k;
        uint32_t b;
        switch (k) {
        case kind::text: text(load<const char *>(p)); break;
        case kind::boolean:
            b = load<uint32_t>(p);
            if (b <= 1)
                fputs(b != 0 ? "true" : "false", out_);
            else
                fprintf(out_, "%u", b);
            break;
        case kind::u8: fprintf(out_, "%u", unsigned(*p)); break;
        case kind::u32:
        case kind::marked_u32: fprintf(out_, "%u", load<uint32_t>(p)); break;
        case kind::enumeration: enumeration(s, load<uint32_t>(p)); break;
        case kind::u64: fprintf(out_, "%llu", (unsigned long long)load<uint64_t>(p)); break;
        case kind::addr16: address(p, AF_INET6); break;
        case kind::addr4: address(p, AF_INET); break;
        default: fputs("?", out_); break;
        }
    }

    // "label:" followed by a scalar on the line or a structure below it.
    void value(const slot &s, const uint8_t *p, int depth)
    {
        if (is_structure(s)) {
            fputc('\n', out_);
            fields(*s.type, p, depth + 1);
            return;
        }
        fputc(' ', out_);
        scalar(s, p);
        fputc('\n', out_);
    }

    void field(const field_def &f, const uint8_t *base, int depth)
    {
        indent(depth);
        fprintf(out_, "%s:", f.name.c_str());
        if (f.k == kind::pointer) {
            const uint8_t *target = load<const uint8_t *>(base + f.offset);
            if (target == nullptr)
                fputs(" (none)\n", out_);
            else
                value(f.value, target, depth);
            return;
        }
        if (f.k == kind::array) {
            uint32_t count = load<uint32_t>(base + f.offset);
            const uint8_t *items = load<const uint8_t *>(base + f.items_offset);
            if (items == nullptr)
                count = 0;
            fprintf(out_, " [%u]\n", count);
            const uint64_t stride = bag_program::slot_size(f.value);
            for (uint32_t i = 0; i < count; ++i) {
                indent(depth + 1);
                fprintf(out_, "[%u]:", i);
                value(f.value, items + i * stride, depth + 1);
            }
            return;
        }
        value(f.value, base + f.offset, depth);
    }
};

}  // namespace

ekkono bag_print(FILE *out, const void *structure, const bag_descriptor_td *descriptor)
{
    if (out == nullptr || structure == nullptr)
        return BAG_ERR_INVALID_ARG;
    const bag_program::program *prog;
    ekkono rc = bag_program::program_for(descriptor, &prog);
    if (rc != 0)
        return rc;
    fprintf(out, "%s\n", prog->name.c_str());
    printer(out, descriptor).fields(*prog->root, static_cast<const uint8_t *>(structure), 1);
    return 0;
}
