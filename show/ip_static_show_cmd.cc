// The show program's command line and dispatch: gathers the settings, binds
// to the process's operational root as a reader, runs one display (twice,
// unicast then multicast, when both SAFIs are asked for) and unbinds.
#include <getopt.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "ip_static_show.h"
#include "kestore.h"
#include "yq_syslog.h"

#ifdef IP_STATIC_IPV4
// Turns the command line into settings, binds to the chosen process's operational root and drives
// the displays. Parsing comes first because the protocol letters decide the root path; the bound
// handle is then wrapped in a source that the printers read through. One run structure serves both
// passes when unicast and multicast are wanted, with its SAFI changed in between. The handle is
// borrowed by the source, so unbinding waits until the last display has returned.
#define IP_STATIC_SHOW_FAMILY "ipv4"
#else
#define IP_STATIC_SHOW_FAMILY "ipv6"
#endif

namespace {

// The argument that leaves a VRF or table name unchanged.
const char kKeepName[] = "________";

// The tree prefix and the trace buffer name change together, so both refer to one process: "local"
// in the IPv6 build gives "local/" and "local/ipv6".
void set_protocol(ip_static_show_settings *s, const char *proto)
{
    s->proto_prefix = std::string(proto) + "/";
    s->trace_buffer = std::string(proto) + "/" IP_STATIC_SHOW_FAMILY;
}

// The placeholder of eight underscores keeps the current name, which lets a caller pass the option
// without choosing a value. Longer names are cut to 32 characters.
void set_name(std::string *name, const char *arg)
{
    if (strcmp(arg, kKeepName) == 0)
        return;
    *name = std::string(arg).substr(0, IP_STATIC_SHOW_NAME_MAX);
}

// "0x" followed by one or more hexadecimal digits and nothing else.
bool parse_prefix_len(const char *arg, uint32_t *len)
{
    // The tests run left to right and stop at the first mismatch, so a short argument is not read
    // past its terminator. On failure *len is left alone.
    if (arg[0] != '0' || arg[1] != 'x' || arg[2] == '\0')
        return false;
    // strtoul would accept leading blanks, a sign or trailing text, so the digits are checked
    // beforehand.
    for (const char *p = arg + 2; *p != '\0'; p++)
        if (!isxdigit((unsigned char)*p))
            return false;
    // The base is 16: "0x40" gives a length of 64.
    unsigned long v = strtoul(arg + 2, nullptr, 16);
    *len = (uint32_t)v;
    return true;
}

// Reads a kestore list through the client library.
class kestore_source : public ip_static_show_source {
public:
    // The handle is borrowed; ip_static_show_main binds and unbinds it.
    explicit kestore_source(kestore_handle_t *h) : handle_(h) {}

    ekkono get(const std::string &path, int32_t *kind, std::string *value) override
    {
        *kind = KESTORE_KIND_RECORD;
        void *data = nullptr;
        uint32_t length = 0;
        // The library hands back an allocated buffer, which is copied into value and freed here.
        // When the read fails, value keeps its old content.
        ekkono rc = kestore_item_get(handle_, path.c_str(), kind, &data, &length, 0);
        if (rc == 0 && data != nullptr)
            value->assign(static_cast<const char *>(data), length);
        free(data);
        return rc;
    }

    // The entries are handed out where the reply lies: nothing is copied.
    ekkono datalist(const std::string &path, const ip_static_show_visit &visit, ekkono *next_error) override
    {
        *next_error = 0;
        // The cookie is a plain void pointer, so const is cast away here and put back in
        // visit_one. The visitor is not modified.
        return kestore_datalist_each(handle_, path.c_str(), "", 0, visit_one, const_cast<ip_static_show_visit *>(&visit),
                                     nullptr);
    }

private:
    // Translates between two conventions: the visitor returns true to go on, while the library's
    // callback returns 0 to go on and 1 to stop.
    static int visit_one(void *cookie, const char *name, int32_t kind, const void *data, uint32_t length)
    {
        const auto &visit = *static_cast<const ip_static_show_visit *>(cookie);
        // A null data pointer becomes an empty view whatever length came with it.
        ip_static_show_entry_ref e{name, kind,
                                   std::string_view(static_cast<const char *>(data), data != nullptr ? length : 0)};
        return visit(e) ? 0 : 1;
    }

    kestore_handle_t *handle_;
};

}  // namespace

// Options are applied in order, so the last command letter wins. Operand fields are shared between
// commands (-E and -q, -J, -Y and -d, -M and -R), so a later letter also replaces the earlier
// operand.
ekkono ip_static_show_parse(int argc, char **argv, ip_static_show_settings *s)
{
    // The trace buffer name has no default in the settings, so the static protocol is set before
    // any option is read.
    set_protocol(s, "static");
    const char *theirs = tlog_options();
    std::string optstring = std::string(theirs != nullptr ? theirs : "") + IP_STATIC_SHOW_OPTIONS;
    optind = 0;  // a fresh scan of this argv
    // getopt stays silent because the '?' case prints its own messages.
    opterr = 0;
    int c;
    while ((c = getopt(argc, argv, optstring.c_str())) != -1) {
        switch (c) {
        case 'A': s->reg_afi = (uint32_t)strtoul(optarg, nullptr, 16); break;
        case 'S':
            s->reg_safi = (uint32_t)strtoul(optarg, nullptr, 16);
            s->safi_given = true;
            // The value 3 asks for both SAFIs. It is worked out afresh for each -S, so "-S 3 -S 1"
            // ends with unicast alone.
            s->both_safis = s->reg_safi == 3;
            break;
        case 'Z': set_name(&s->vrf, optarg); break;
        case 'T': set_name(&s->table, optarg); break;
        case 'F': set_protocol(s, "connected"); break;
        case 'G': set_protocol(s, "local"); break;
        case 'H': set_protocol(s, "static"); break;
        case 'B': s->af_header = true; break;
        case 'C': s->status = true; break;
        case 'D': s->detail = true; break;
        case 'e': s->events = true; break;
        case 'P':
            if (!parse_prefix_len(optarg, &s->prefix_len))
                return IP_STATIC_SHOW_ERR_PREFIX_LEN;
            break;
        case 'E': s->cmd = STATIC_SH_INTERFACE; s->ifname = optarg; break;
        case 'q': s->cmd = STATIC_SH_FR_INTERFACE; s->ifname = optarg; break;
        case 'J': s->cmd = STATIC_SH_OBJECT; s->name = optarg; break;
        case 'Y': s->cmd = STATIC_SH_EXPLICIT_PATH; s->name = optarg; break;
        case 'd': s->cmd = STATIC_SH_POLICY; s->name = optarg; break;
        case 'M': s->cmd = STATIC_SH_NEXT_HOP; s->addr_text = optarg; break;
        case 'R': s->cmd = STATIC_SH_ROUTE; s->addr_text = optarg; break;
        case 'L': s->cmd = STATIC_SH_TRACE; break;
        case 'I': s->cmd = STATIC_SH_INTERFACES; break;
        case 'K': s->cmd = STATIC_SH_OBJECTS; break;
        case 'U': s->cmd = STATIC_SH_EXPLICIT_PATHS; break;
        case 'N': s->cmd = STATIC_SH_NEXT_HOPS; break;
        case 'V': s->cmd = STATIC_SH_ROUTES; break;
        case 'O': s->cmd = STATIC_SH_BFD; break;
        case 'W': s->cmd = STATIC_SH_TABLES; break;
        case 'X': s->cmd = STATIC_SH_COLOCATION; break;
        case 'c': s->cmd = STATIC_SH_POLICIES; break;
        case 'x': s->cmd = STATIC_SH_FR_INTERFACES; break;
        case '?':
            // A letter found in the option string was known but lacked its argument; one not found
            // is unknown.
            if (optopt != 0 && strchr(optstring.c_str(), optopt) != nullptr)
                fprintf(stderr, "%s: option -%c needs an argument\n", argv[0], optopt);
            else if (optopt != 0)
                fprintf(stderr, "%s: unknown option -%c\n", argv[0], optopt);
            else
                fprintf(stderr, "%s: unknown option %s\n", argv[0], argv[optind - 1]);
            return IP_STATIC_SHOW_ERR_USAGE;
        default: break;  // the ignored letters, and the trace reader's own
        }
    }
    if (s->reg_afi == IP_STATIC_SHOW_UNSET || s->reg_safi == IP_STATIC_SHOW_UNSET) {
        printf("Address family or SAFI not set\n");
        return IP_STATIC_SHOW_ERR_UNSET;
    }
    return 0;
}

// With -B and no -S only the family is named. Otherwise, when both SAFIs are shown, the pass
// number picks the word. The underline is 13 dashes for "IPv4 Unicast:" and 15 for "IPv4
// Multicast:", matching the text.
void ip_static_show_print_header(FILE *out, const ip_static_show_settings *s, int pass)
{
    const char *fam = s->reg_afi == 1 ? "IPv4" : "IPv6";
    if (s->af_header && !s->safi_given) {
        fprintf(out, "%s\n-----\n", s->reg_afi == 1 ? "IPv4:" : "IPv6:");
    } else if ((s->af_header && s->safi_given) || s->both_safis) {
        bool unicast = s->both_safis ? pass == 1 : s->reg_safi == 1;
        fprintf(out, "%s %s:\n-------------%s", fam, unicast ? "Unicast" : "Multicast", unicast ? "\n" : "--\n");
    }
}

ekkono ip_static_show_main(int argc, char **argv)
{
    const char *slash = argc > 0 ? strrchr(argv[0], '/') : nullptr;
    yq_openlog(slash != nullptr ? slash + 1 : (argc > 0 ? argv[0] : "srshow"), 0, 0);
    printf("\n");
    ip_static_show_settings s;
    ekkono rc = ip_static_show_parse(argc, argv, &s);
    if (rc != 0)
        return rc;
    // For the static protocol in the IPv6 build this gives "/oper/static/gl/ipv6/", and the
    // printers' paths are relative to it.
    std::string root = "/oper/" + s.proto_prefix + "gl/" IP_STATIC_SHOW_FAMILY "/";
    kestore_handle_t *handle = nullptr;
    rc = _kestore_bind(&handle, root.c_str(), KESTORE_BIND_READ);
    if (rc != 0) {
        printf("Static Show Process failed kestore_bind to /oper/%sgl/" IP_STATIC_SHOW_FAMILY "/: %s\n",
               s.proto_prefix.c_str(), ekko_strerror(rc));
        fflush(stdout);
        return rc;
    }
    kestore_source source(handle);
    ip_static_show_run run{&s, s.reg_safi, &source, stdout, argc, argv};
    // The value 3 is a request, not a SAFI of the tree, so each pass puts 1 or 2 in run.safi
    // before the paths are built.
    if (s.both_safis) {
        ip_static_show_print_header(stdout, &s, 1);
        run.safi = 1;
        ip_static_show_call_display_function(&run);
        printf("\n");
        ip_static_show_print_header(stdout, &s, 2);
        run.safi = 2;
        ip_static_show_call_display_function(&run);
    } else {
        ip_static_show_print_header(stdout, &s, 1);
        ip_static_show_call_display_function(&run);
    }
    _kestore_unbind(handle);
    printf("\n");
    fflush(stdout);
    return 0;
}
