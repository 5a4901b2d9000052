// The show program of a route process: reads the process's operational tree
// through the data store (never the process itself), prints its records as
// fixed-width text, and decodes the process's trace buffer.
//
// The readers go through ip_static_show_source, so the printers run the same
// against the store and against a table of records held in memory.
#pragma once
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ekko.h"
#include "tlog.h"

// Result codes of the route process's catalogue that the program returns.
#define IP_STATIC_SHOW_CODE(index) ((ekkono)(0x43758000u + (index) * 512u))
#define IP_STATIC_SHOW_ERR_PREFIX_LEN IP_STATIC_SHOW_CODE(10)  // "An invalid prefix length was specified"
#define IP_STATIC_SHOW_ERR_NOMEM IP_STATIC_SHOW_CODE(32)       // "System out of memory"
// A command line naming an unset family or SAFI.
#define IP_STATIC_SHOW_ERR_UNSET ((ekkono)-1)
// A command line with a letter the program does not know, or an option
// without its argument.
#define IP_STATIC_SHOW_ERR_USAGE ((ekkono)-2)

// The program's option string; the trace reader's own letters go before it.
#define IP_STATIC_SHOW_OPTIONS "A:BCDeE:FGHIJ:cd:KLM:NOP:R:S:T:UY:WXZ:Vwuxrthvan:i:xq:Q:"
// The longest VRF or table name taken from the command line.
#define IP_STATIC_SHOW_NAME_MAX 32u
// Family and SAFI values that mark a setting as unset.
#define IP_STATIC_SHOW_UNSET 0xffffffffu

enum static_sh_cmd : int {
    STATIC_SH_NONE = 0,
    STATIC_SH_INTERFACE = 1,
    STATIC_SH_OBJECT = 2,
    STATIC_SH_EXPLICIT_PATH = 3,
    STATIC_SH_TRACE = 4,
    STATIC_SH_NEXT_HOP = 5,
    STATIC_SH_ROUTE = 6,
    STATIC_SH_INTERFACES = 7,
    STATIC_SH_OBJECTS = 8,
    STATIC_SH_EXPLICIT_PATHS = 9,
    STATIC_SH_NEXT_HOPS = 10,
    STATIC_SH_ROUTES = 11,
    STATIC_SH_BFD = 13,
    STATIC_SH_TABLES = 14,
    STATIC_SH_COLOCATION = 15,
    STATIC_SH_POLICY = 16,
    STATIC_SH_POLICIES = 17,
    STATIC_SH_FR_INTERFACE = 18,
    STATIC_SH_FR_INTERFACES = 19,
};

// What the command line asks for.
struct ip_static_show_settings {
    int cmd = STATIC_SH_NONE;
    std::string vrf = "default";
    std::string table = "default";
    uint32_t reg_afi = 0;
    uint32_t reg_safi = 0;
    bool safi_given = false;
    bool both_safis = false;
    std::string proto_prefix = "static/";
    std::string trace_buffer;  // the protocol's own buffer
    std::string ifname;        // -E, -q
    std::string addr_text;     // -M, -R
    uint32_t prefix_len = 0;
    std::string name;          // -J, -Y, -d
    bool af_header = false;
    bool status = false;
    bool detail = false;
    bool events = false;
};

// Parses the command line (getopt from the first argument). 0, or the code
// that ends the program before binding; messages are printed here.
ekkono ip_static_show_parse(int argc, char **argv, ip_static_show_settings *settings);

// One entry of a list read from the store.
struct ip_static_show_entry {
    std::string name;
    int32_t kind;
    std::string data;
};

// One entry of a list as a source hands it out: name and record are valid
// during the call only.
struct ip_static_show_entry_ref {
    std::string_view name;
    int32_t kind;
    std::string_view data;
};
// Called for each entry of a list in order; false stops the list.
using ip_static_show_visit = std::function<bool(const ip_static_show_entry_ref &)>;

// Where the records come from. Paths are relative to the bound root.
class ip_static_show_source {
public:
    virtual ~ip_static_show_source() = default;
    // One item: 0 and its kind and value, or a code when it is absent.
    virtual ekkono get(const std::string &path, int32_t *kind, std::string *value) = 0;
    // A list with its records, each handed to `visit` as it is read, so a
    // long list is printed without being held. *next_error is a failure met
    // while walking the list after the entries handed out (0 none).
    virtual ekkono datalist(const std::string &path, const ip_static_show_visit &visit, ekkono *next_error) = 0;
};

// Everything one display run needs.
struct ip_static_show_run {
    const ip_static_show_settings *settings;
    uint32_t safi;  // the SAFI of this pass
    ip_static_show_source *source;
    FILE *out;
    int argc;
    char **argv;
};

// Runs the command once with the run's SAFI. Always 0: a display reports its
// own failures.
int ip_static_show_call_display_function(ip_static_show_run *run);
// The address-family header before a pass (1 or 2).
void ip_static_show_print_header(FILE *out, const ip_static_show_settings *settings, int pass);
// The whole program after parsing: bind, run, unbind. The program's result.
ekkono ip_static_show_main(int argc, char **argv);

// The trace decoder handed to the trace reader.
int ip_static_show_trace_decode(const tlog_record_t *rec, void *unused, char *buf, size_t size);

// The state of the printers for one run of the program (column-header flags,
// last table and VRF printed); reset between program runs in tests.
void ip_static_show_reset_printers(void);
