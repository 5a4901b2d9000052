// Paths of the data store: components, key values, parse-tree walks and
// verification patterns. See kestore_path.h.
#include "kestore_path.h"

#include <arpa/inet.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <new>

namespace kestore {

// Turns slash-separated paths into typed key values by walking a parse tree, and saves work
// between neighbouring paths. Each component is tried against a node's literals, then its keys;
// values go into a table, their texts into one buffer beside it. For configuration items a parser
// keeps its state after every component, so the next path can resume behind what it shares, and
// can log results that a replayer takes back in the same order. Further functions choose the node
// that serves an operation, check trees and carry them over the wire, and match patterns against
// split paths.
bool path_split(std::string_view path, split_path &out)
{
    out.count = 0;
    out.trailing_slash = false;
    if (path.empty())
        return true;
    // Just one slash comes off: "a/b/" gives "a" and "b" with the flag set, while "a//" gives "a"
    // and an empty second component.
    if (path.back() == '/') {
        out.trailing_slash = true;
        path.remove_suffix(1);
    }
    const char *p = path.data(), *end = p + path.size();
    for (;;) {
        if (out.count == MAX_COMPONENTS)
            return false;
        const char *slash = (const char *)memchr(p, '/', (size_t)(end - p));
        if (slash == nullptr) {
            out.comps[out.count++] = std::string_view(p, (size_t)(end - p));
            return true;
        }
        out.comps[out.count++] = std::string_view(p, (size_t)(slash - p));
        p = slash + 1;
    }
}

// Splits a path while keeping the leading components it has in common with the path split before.
// The caller vouches that the first shared_bytes bytes of both paths are equal; nothing here
// compares them. The result is the splitter's own structure, which the next call overwrites.
const split_path *path_splitter::split(std::string_view path, size_t shared_bytes, uint32_t &shared)
{
    bool trailing_slash = !path.empty() && path.back() == '/';
    if (trailing_slash)
        path.remove_suffix(1);
    // Components of the previous split that end before the two paths part.
    size_t common = ok_ ? std::min(shared_bytes, path.size()) : 0;
    uint32_t n = 0;
    // The comparison is strict because the "/" after a component must be shared too. After
    // "a/bc/d", whose components end at 1, 4 and 6, the path "a/bc/e" shares 5 bytes and keeps two
    // components. With 4 shared bytes only "a" is kept, since the second component might go on as
    // "bcx".
    while (n < out_.count && ends_[n] < common)
        n++;
    shared = n;
    size_t pos = 0;
    for (uint32_t i = 0; i < n; i++) {
        // The kept views are cut again from the new path, as the old ones point into the previous
        // path's memory; only the end offsets carry over.
        out_.comps[i] = path.substr(pos, ends_[i] - pos);
        pos = ends_[i] + 1;
    }
    out_.count = n;
    out_.trailing_slash = trailing_slash;
    // Stays false if the loop gives up on too many components, so the next call ignores the
    // partial result and splits from the start.
    ok_ = false;
    while (!path.empty()) {
        if (out_.count == MAX_COMPONENTS)
            return nullptr;
        const char *slash = (const char *)memchr(path.data() + pos, '/', path.size() - pos);
        size_t end = slash == nullptr ? path.size() : (size_t)(slash - path.data());
        out_.comps[out_.count] = path.substr(pos, end - pos);
        ends_[out_.count++] = (uint32_t)end;
        if (end == path.size())
            break;
        pos = end + 1;
    }
    ok_ = true;
    return &out_;
}

// The value of each character as a hexadecimal digit, -1 for the others.
struct hex_digits {
    int8_t value[256];
    constexpr hex_digits() : value()
    {
        for (int c = 0; c < 256; c++)
            value[c] = (int8_t)(c >= '0' && c <= '9'   ? c - '0'
                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                       : -1);
    }
};
constexpr hex_digits HEX_DIGITS;

static int hex_digit(char c)
{
    // Where char is signed, a byte from 0x80 up would be a negative index without the cast.
    return HEX_DIGITS.value[(unsigned char)c];
}

// Reads an unsigned 32-bit number, leaving out untouched on failure. A "0x" prefix overrides the
// base, so "0x1F" is 31 even in decimal, where plain "1F" is refused because F is 15 and not below
// the radix. A bare "0x" is too short for the prefix rule and fails at its "x".
bool parse_number(std::string_view text, number_base base, uint32_t &out)
{
    uint32_t radix = base == number_base::hex ? 16 : 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    uint64_t value = 0;
    for (char c : text) {
        int d = hex_digit(c);
        if (d < 0 || (uint32_t)d >= radix)
            return false;
        // The value is at most 0xffffffff before each step, so 64 bits hold the product and the
        // test below sees the true result.
        value = value * radix + (uint32_t)d;
        if (value > 0xffffffffull)
            return false;
    }
    out = (uint32_t)value;
    return true;
}

namespace {

// Dotted IPv4 text: four decimal parts of at most 255, no leading zeros.
bool read_ipv4(std::string_view text, uint8_t out[4])
{
    size_t i = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return false;
            i++;
        }
        size_t start = i;
        uint32_t v = 0;
        // Reading stops after four digits, which keeps v small, and a fourth digit always fails
        // below: "1000" is over 255 and "0255" has a leading zero.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 4)
            v = v * 10 + (uint32_t)(text[i++] - '0');
        size_t digits = i - start;
        if (digits == 0 || v > 255 || (digits > 1 && text[start] == '0'))
            return false;
        out[part] = (uint8_t)v;
    }
    return i == text.size();
}

// IPv6 text: up to eight groups of one to four hexadecimal digits, one
// "::" for a run of one or more zero groups. 1 read, 0 not an address, -1
// a form this reader leaves to inet_pton (an IPv4 tail).
int read_ipv6(std::string_view text, uint8_t out[16])
{
    uint16_t groups[8];
    int n = 0, gap = -1;
    size_t i = 0, len = text.size();
    if (len == 0)
        return 0;
    // The loop expects a group first, so a leading "::" is taken here; a single leading ":" is no
    // address.
    if (text[0] == ':') {
        if (len < 2 || text[1] != ':')
            return 0;
        gap = 0;
        i = 2;
    }
    while (i < len) {
        size_t start = i;
        uint32_t v = 0;
        int d;
        // Up to five digits are read, one more than a group may have, so that an overlong group is
        // noticed and refused instead of being cut in two.
        while (i < len && i - start < 5 && (d = hex_digit(text[i])) >= 0) {
            v = v * 16 + (uint32_t)d;
            i++;
        }
        if (i < len && text[i] == '.')
            return -1;
        // The test for n == 8 also keeps a ninth group from being written past the array.
        if (i == start || i - start > 4 || n == 8)
            return 0;
        groups[n++] = (uint16_t)v;
        if (i == len)
            break;
        if (text[i] != ':')
            return 0;
        if (++i == len)
            return 0;  // a lone ":" at the end
        if (text[i] == ':') {
            if (gap >= 0)
                return 0;
            gap = n;
            i++;
        }
    }
    // gap is the number of groups read before the "::". For "fe80::1" it is 1 with n at 2, so the
    // one group behind it moves to index 7 and indexes 1 to 6 become zero. Moving starts from the
    // last group because the old and new places can overlap, and the zeros go in only after the
    // move.
    if (gap >= 0) {
        if (n == 8)
            return 0;  // "::" stands for no group at all
        int tail = n - gap;
        for (int k = 0; k < tail; k++)
            groups[7 - k] = groups[n - 1 - k];
        for (int k = gap; k < 8 - tail; k++)
            groups[k] = 0;
    } else if (n != 8) {
        return 0;
    }
    for (int k = 0; k < 8; k++) {
        out[2 * k] = (uint8_t)(groups[k] >> 8);
        out[2 * k + 1] = (uint8_t)groups[k];
    }
    return 1;
}

}  // namespace

// A colon anywhere decides for IPv6. The family is set only on success, and an IPv4 address takes
// the first four bytes of the field with the rest zero.
bool parse_address(std::string_view text, kestore_value_t &out)
{
    memset(out.address, 0, sizeof(out.address));
    if (text.find(':') == std::string_view::npos) {
        if (!read_ipv4(text, out.address))
            return false;
        out.family = AF_INET;
        return true;
    }
    int read = read_ipv6(text, out.address);
    if (read < 0) {
        // inet_pton wants a NUL-terminated string, which a view need not be. A text too long for
        // the buffer is refused rather than cut.
        char buf[INET6_ADDRSTRLEN + 1];
        if (text.size() >= sizeof(buf))
            return false;
        memcpy(buf, text.data(), text.size());
        buf[text.size()] = '\0';
        read = inet_pton(AF_INET6, buf, out.address) == 1 ? 1 : 0;
    }
    if (read == 0) {
        memset(out.address, 0, sizeof(out.address));
        return false;
    }
    out.family = AF_INET6;
    return true;
}

static bool needs_escape(unsigned char c)
{
    // "/" separates components, "," the halves of a pair, and "%" starts an escape, so each would
    // be misread if left plain inside a value. Bytes from 0x80 up pass unchanged.
    return c == '%' || c == '/' || c == ',' || c == '*' || c <= 0x20 || c == 0x7f;
}

// Escapes a text for use as one path component: "a/b" becomes "a%2Fb", which string_decode() turns
// back.
std::string string_encode(std::string_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (needs_escape(c)) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += (char)c;
        }
    }
    return out;
}

std::string string_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        int hi, lo;
        // Both digits must be there before they are read. A "%" without two hexadecimal digits is
        // copied as it stands, so "100%" decodes to itself. Decoded output is not scanned again:
        // "%252F" gives "%2F".
        if (text[i] == '%' && i + 2 < text.size() && (hi = hex_digit(text[i + 1])) >= 0 &&
            (lo = hex_digit(text[i + 2])) >= 0) {
            out += (char)(hi * 16 + lo);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Key values begin at index 2, which is why the count starts there and the loops over values do
// too. A set bit in absent means that the value at that index is missing, so all start out
// missing.
void path_values_init(kestore_path_t &values)
{
    values.count = 2;
    values.absent = 0xffffffffu;
    memset(values.value, 0, sizeof(values.value));
}

void path_values_reset(kestore_path_t &values)
{
    // Only the slots in use are cleared, which spares a reused structure the full memset. The
    // limit keeps a count beyond the table from clearing memory behind it.
    uint32_t used = values.count <= KESTORE_PATH_VALUES ? values.count : KESTORE_PATH_VALUES;
    if (used > 2)
        memset(&values.value[2], 0, (used - 2) * sizeof(kestore_value_t));
    values.count = 2;
    values.absent = 0xffffffffu;
}

// --- Tree walks --------------------------------------------------------------------

namespace {

// Fills the key values of one walk; texts go into the values' own buffer.
struct value_writer {
    kestore_path_t &values;
    number_base base;
    size_t used = 0;
    address_memo *memo = nullptr;  // one per value index, or none

    // Reads an address, or takes it from the memo when the text at this
    // value index is the one read there last.
    bool read_address(std::string_view text, kestore_value_t &v)
    {
        // The memo is chosen by value index, so it helps when successive paths carry the same
        // address at the same key. add() returns early on an empty text, so the text here has at
        // least one byte.
        address_memo *m = memo != nullptr ? &memo[values.count] : nullptr;
        if (m != nullptr && m->length == text.size() && memcmp(m->text, text.data(), text.size()) == 0) {
            v.family = m->family;
            memcpy(v.address, m->address, sizeof(v.address));
            return true;
        }
        if (!parse_address(text, v))
            return false;
        if (m != nullptr && text.size() <= sizeof(m->text)) {
            m->length = (uint8_t)text.size();
            memcpy(m->text, text.data(), text.size());
            m->family = v.family;
            memcpy(m->address, v.address, sizeof(m->address));
        }
        return true;
    }

    // Copies text into the buffer, its "%XX" escapes decoded; null when it
    // does not fit.
    const char *store_decoded(std::string_view text)
    {
        // Checked against the undecoded length plus the NUL. Decoding only ever shortens a text,
        // so the loop below needs no check of its own.
        if (used + text.size() + 1 > sizeof(values.text))
            return nullptr;
        char *dst = values.text + used, *o = dst;
        for (size_t i = 0; i < text.size(); i++) {
            int hi, lo;
            if (text[i] == '%' && i + 2 < text.size() && (hi = hex_digit(text[i + 1])) >= 0 &&
                (lo = hex_digit(text[i + 2])) >= 0) {
                *o++ = (char)(hi * 16 + lo);
                i += 2;
            } else {
                *o++ = text[i];
            }
        }
        *o = '\0';
        used += (size_t)(o - dst) + 1;
        return dst;
    }

    // Copies text into the buffer; null when it does not fit.
    const char *store_text(std::string_view text)
    {
        if (used + text.size() + 1 > sizeof(values.text))
            return nullptr;
        char *dst = values.text + used;
        memcpy(dst, text.data(), text.size());
        dst[text.size()] = '\0';
        used += text.size() + 1;
        return dst;
    }

    // Reads `text` as the value of key node `kind`. Returns 0, NO_PATH when
    // the text is no value of that kind, BAD_PATH when the table is full.
    ekkono add(int32_t kind, std::string_view text)
    {
        // BAD_PATH means that there is no room, NO_PATH that the text does not suit the kind.
        // take_component() relies on the difference: it tries another key after the second but
        // stops at the first.
        if (values.count >= KESTORE_PATH_VALUES)
            return KESTORE_ERR_BAD_PATH;
        kestore_value_t &v = values.value[values.count];
        memset(&v, 0, sizeof(v));
        // An empty text still takes its slot, so that later keys keep their index, but its absent
        // bit stays set.
        if (text.empty()) {
            values.count++;
            return 0;
        }
        if (kind == ZORB_KIND_NUMBER) {
            if (!parse_number(text, base, v.number))
                return KESTORE_ERR_NO_PATH;
            v.type = KESTORE_VALUE_NUMBER;
            v.text = store_text(text);
        } else if (kind == ZORB_KIND_ADDRESS) {
            if (!read_address(text, v))
                return KESTORE_ERR_NO_PATH;
            v.type = KESTORE_VALUE_ADDRESS;
            v.text = store_text(text);
        } else {
            v.type = KESTORE_VALUE_TEXT;
            v.text = memchr(text.data(), '%', text.size()) == nullptr ? store_text(text) : store_decoded(text);
        }
        if (v.text == nullptr)
            return KESTORE_ERR_BAD_PATH;
        // Done last, so a refused text changes neither the count nor the bits. The shift needs a
        // count below 32, which limits how large KESTORE_PATH_VALUES can be made.
        values.absent &= ~(1u << values.count);
        values.count++;
        return 0;
    }

    // Takes a slot for a key the path does not reach. Its absent bit needs no work, being set
    // since the values were started.
    ekkono add_absent()
    {
        if (values.count >= KESTORE_PATH_VALUES)
            return KESTORE_ERR_BAD_PATH;
        memset(&values.value[values.count], 0, sizeof(kestore_value_t));
        values.count++;
        return 0;
    }
};

bool is_key(int32_t kind)
{
    return kind == ZORB_KIND_STRING || kind == ZORB_KIND_NUMBER || kind == ZORB_KIND_ADDRESS;
}

// A literal of a generated table against a component, without measuring
// the literal first.
bool literal_is(const char *literal, std::string_view comp)
{
    // strncmp alone would accept "inter" for the literal "interface"; the literal must also end
    // where the component does.
    return literal != nullptr && strncmp(literal, comp.data(), comp.size()) == 0 && literal[comp.size()] == '\0';
}

// Takes one component below `node`. Returns the node the component leads
// to, or a negative result with `rc` set.
int32_t take_component(const zorb_data_td &tree, int32_t node, std::string_view comp, value_writer &w, ekkono &rc)
{
    const zorb_parse_node_td *nodes = tree.nodes;
    // All literals are tried before any key, so a literal wins over a key that would accept the
    // same text, whatever their order among the siblings.
    for (int32_t c = nodes[node].child; c >= 0; c = nodes[c].sibling)
        if (nodes[c].kind == ZORB_KIND_LITERAL && literal_is(nodes[c].literal, comp))
            return c;
    // A key that matches leaves rc as it is here, or as an earlier key set it. Callers must go by
    // the sign of the returned node and read rc only when it is negative.
    rc = KESTORE_ERR_NO_PATH;
    for (int32_t c = nodes[node].child; c >= 0; c = nodes[c].sibling) {
        if (!is_key(nodes[c].kind))
            continue;
        // A key can fail after storing something, such as the first half of a pair. Count, absent
        // bits and text position are put back so that the next sibling starts from the same state.
        uint32_t mark_count = w.values.count, mark_absent = w.values.absent;
        size_t mark_used = w.used;
        ekkono r;
        int32_t last = c;
        if (nodes[c].flag == ZORB_FLAG_PAIR) {
            int32_t second = nodes[c].child;
            size_t comma = comp.find(',');
            std::string_view first_text = comp.substr(0, comma);
            std::string_view second_text = comma == std::string_view::npos ? std::string_view() : comp.substr(comma + 1);
            r = w.add(nodes[c].kind, first_text);
            if (r == 0)
                r = w.add(nodes[second].kind, second_text);
            last = second;
        } else {
            r = w.add(nodes[c].kind, comp);
        }
        if (r == 0)
            return last;
        w.values.count = mark_count;
        w.values.absent = mark_absent;
        w.used = mark_used;
        rc = r;
        // Another key would meet the same lack of room, so the search ends.
        if (r == KESTORE_ERR_BAD_PATH)
            break;
    }
    return -1;
}

}  // namespace

// Walks a request path from the root, node 0, and reports where it ends. An empty path ends at the
// root itself. On failure the values may hold the keys taken before the bad component, and end is
// not written.
ekkono tree_walk(const zorb_data_td &tree, std::string_view path, number_base base, kestore_path_t &values,
                 walk_end &end)
{
    path_values_reset(values);
    value_writer w{values, base};
    split_path sp;
    if (!path_split(path, sp))
        return KESTORE_ERR_BAD_PATH;
    int32_t node = 0;
    for (uint32_t i = 0; i < sp.count; i++) {
        ekkono rc = 0;
        node = take_component(tree, node, sp.comps[i], w, rc);
        if (node < 0)
            return rc;
    }
    end.node = node;
    end.trailing_slash = sp.trailing_slash;
    return 0;
}

bool term_has(const zorb_term_td &term, uint32_t op)
{
    switch (op) {
    case KESTORE_OP_GET:
        return term.get != nullptr;
    case KESTORE_OP_LIST:
        return term.list != nullptr;
    case KESTORE_OP_DATALIST:
        return term.datalist != nullptr;
    default:
        return false;
    }
}

static bool node_serves(const zorb_data_td &tree, int32_t node, uint32_t op)
{
    int32_t t = tree.nodes[node].term;
    return t >= 0 && t < tree.term_count && term_has(tree.terms[t], op);
}

// For a pair this is the second node, where the walk stands once it has taken both halves and so
// where the pair's terminal is looked for.
static int32_t key_child(const zorb_data_td &tree, int32_t node)
{
    for (int32_t c = tree.nodes[node].child; c >= 0; c = tree.nodes[c].sibling)
        if (is_key(tree.nodes[c].kind))
            return tree.nodes[c].flag == ZORB_FLAG_PAIR ? tree.nodes[c].child : c;
    return -1;
}

static bool has_literal_child(const zorb_data_td &tree, int32_t node)
{
    for (int32_t c = tree.nodes[node].child; c >= 0; c = tree.nodes[c].sibling)
        if (tree.nodes[c].kind == ZORB_KIND_LITERAL)
            return true;
    return false;
}

// Finds the node whose terminal answers op for a path that ended at end. Lists may be served by
// the node itself or by the key below it, so the cases are tried in a fixed order.
ekkono tree_target(const zorb_data_td &tree, const walk_end &end, uint32_t op, target &out)
{
    int32_t node = end.node;
    const zorb_parse_node_td &n = tree.nodes[node];
    out = target{};
    auto take = [&](int32_t t) {
        out.node = t;
        out.term = tree.nodes[t].term;
        return (ekkono)0;
    };
    if (op == KESTORE_OP_GET) {
        // A get names one exact node, so a trailing slash is refused.
        if (end.trailing_slash || !node_serves(tree, node, op))
            return KESTORE_ERR_NO_PATH;
        return take(node);
    }
    if (op != KESTORE_OP_LIST && op != KESTORE_OP_DATALIST)
        return KESTORE_ERR_NO_REQUEST;
    // On a key the slash matters: without it the path means the key itself and nothing below is
    // considered, with it the search goes on to the key's children.
    if (is_key(n.kind) && !end.trailing_slash)
        return node_serves(tree, node, op) ? take(node) : KESTORE_ERR_NO_PATH;
    // On any other node the slash makes no difference, and the node's own terminal goes before
    // that of a key below it.
    if (!is_key(n.kind) && node_serves(tree, node, op))
        return take(node);
    int32_t kc = key_child(tree, node);
    if (kc >= 0 && node_serves(tree, kc, op))
        return take(kc);
    // With no terminal to ask, a list can still be answered from the tree's literal names. A
    // datalist cannot, as literals carry no records.
    if (op == KESTORE_OP_LIST && has_literal_child(tree, node)) {
        out.node = node;
        out.literal_listing = true;
        return 0;
    }
    return KESTORE_ERR_NO_PATH;
}

std::vector<std::string> tree_literal_children(const zorb_data_td &tree, int32_t node)
{
    std::vector<std::string> names;
    for (int32_t c = tree.nodes[node].child; c >= 0; c = tree.nodes[c].sibling)
        if (tree.nodes[c].kind == ZORB_KIND_LITERAL && tree.nodes[c].literal != nullptr)
            names.push_back(std::string(tree.nodes[c].literal) + "/");
    return names;
}

namespace {

// The absent tail of a configuration item: the tree's first children from
// where the walk ended down to the tree's end, each key absent. *term is
// the terminal of the deepest node on the way that has one.
ekkono follow_absent_tail(const zorb_data_td &tree, int32_t node, value_writer &w, int32_t &term)
{
    // Starts from the terminal of the node the path reached, and any terminal further down
    // replaces it. If a path stops above a name key followed by a pair, three absent values are
    // added and the terminal comes from the lowest node that has one.
    int32_t found = tree.nodes[node].term;
    for (int32_t depth = 0; tree.nodes[node].child >= 0; depth++) {
        // Ends the descent in a tree whose child links form a loop of literals, where no slot is
        // used up to stop it.
        if (depth > KESTORE_PATH_VALUES * 4)
            return KESTORE_ERR_BAD_PATH;
        int32_t c = tree.nodes[node].child;
        if (is_key(tree.nodes[c].kind)) {
            if (w.add_absent() != 0)
                return KESTORE_ERR_BAD_PATH;
            if (tree.nodes[c].flag == ZORB_FLAG_PAIR) {
                if (w.add_absent() != 0)
                    return KESTORE_ERR_BAD_PATH;
                c = tree.nodes[c].child;
            }
        }
        node = c;
        if (tree.nodes[node].term >= 0)
            found = tree.nodes[node].term;
    }
    if (found < 0 || found >= tree.term_count)
        return KESTORE_ERR_BAD_PATH;
    term = found;
    return 0;
}

}  // namespace

// Parses one item by itself: a new parser has no previous path, so there are no shared bytes to
// claim.
ekkono tree_parse_item(const zorb_data_td &tree, std::string_view path, kestore_path_t &values, int32_t &term)
{
    auto parser = std::make_unique<item_parser>();
    return parser->parse(tree, path, 0, values, term);
}

item_parser::item_parser() : prev_text_(new char[KESTORE_PATH_TEXT])
{
    path_values_init(own_);
}

// Components of the previous path that `path` repeats whole, each followed
// by "/" in both.
uint32_t item_parser::components_shared(size_t shared_bytes) const
{
    uint32_t n = 0;
    while (n < marks_count_ && marks_[n].end < shared_bytes)
        n++;
    return n;
}

// Parses a configuration item's path into own_, which survives between calls, and copies the
// result to values at the end. Each component is skipped as shared, taken over from the previous
// parse, or walked in the tree; keys the path does not reach become absent. shared_bytes must
// count leading bytes equal to the path this parser parsed last, and run_pass() gives 0 when it
// cannot promise that. Every failure is returned as BAD_PATH.
ekkono item_parser::parse(const zorb_data_td &tree, std::string_view path, size_t shared_bytes,
                          kestore_path_t &values, int32_t &term, parse_log *log, uint32_t item)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    // Marks hold node indexes, which mean nothing in another tree, so a change of tree starts from
    // the root.
    uint32_t resume = tree_ == &tree ? components_shared(std::min(shared_bytes, path.size())) : 0;
    // The previous parse's marks from `resume` on still stand until this
    // parse passes them: a component that is the previous path's at the
    // same place, reached from the same state, gives what it gave then.
    uint32_t prev_marks = tree_ == &tree ? marks_count_ : 0;
    tree_ = &tree;
    marks_count_ = resume;

    value_writer w{own_, number_base::decimal, 0, memo_};
    int32_t node = 0;
    if (resume == 0) {
        own_.count = 2;
        own_.absent = 0xffffffffu;
    } else {
        const mark &m = marks_[resume - 1];
        node = m.node;
        own_.count = m.count;
        own_.absent = m.absent;
        w.used = m.used;
    }
    // Where this parse's new values and texts begin. A log record holds only what lies beyond, so
    // it is complete only on top of the records before it.
    uint32_t from = own_.count, text_from = (uint32_t)w.used;
    ekkono rc = 0;
    size_t pos = resume == 0 ? 0 : marks_[resume - 1].end + 1;
    // The previous parse's state before its component at this place, and
    // where that component began in the previous path.
    mark before = resume == 0 ? mark{0, 2, 0xffffffffu, 0, 0} : marks_[resume - 1];
    // before and prev_pos step through the previous path alongside this one. After "if/eth0/mtu",
    // the path "if/eth1/mtu" shares 6 bytes and resumes behind "if". "eth1" is walked anew, but if
    // it leads to the same node with the same count, "mtu" is taken over.
    size_t prev_pos = pos;
    while (!path.empty() && rc == 0) {
        if (marks_count_ == MAX_COMPONENTS) {
            rc = KESTORE_ERR_BAD_PATH;
            break;
        }
        const char *slash = (const char *)memchr(path.data() + pos, '/', path.size() - pos);
        size_t end = slash == nullptr ? path.size() : (size_t)(slash - path.data());
        std::string_view comp = path.substr(pos, end - pos);
        uint32_t k = marks_count_;
        bool again = false;
        if (k < prev_marks) {
            // A copy, because the mark written at the end of this round replaces the one at k.
            const mark old = marks_[k];
            // The same text gives the same result only from the same node and value index. The
            // text position may differ, since the texts are moved, but they must still fit.
            again = before.node == node && before.count == own_.count && old.end - prev_pos == comp.size() &&
                    memcmp(prev_path_.data() + prev_pos, comp.data(), comp.size()) == 0 &&
                    w.used + (old.used - before.used) <= sizeof(own_.text);
            if (again) {
                // The values are where the previous parse left them; their
                // texts move to where this parse's texts go on.
                uint32_t text_len = old.used - before.used;
                char *text = own_.text + w.used;
                // Taken from the saved copy, as texts written earlier in this parse may already
                // lie over the old ones in own_.text.
                memcpy(text, prev_text_.get() + before.used, text_len);
                for (uint32_t i = before.count; i < old.count; i++)
                    if (own_.value[i].text != nullptr)
                        own_.value[i].text = text + (own_.value[i].text - (own_.text + before.used));
                // The bits of the values this component filled: counts 3 and 5 give 32 - 8 = 24,
                // which is bits 3 and 4. The 64-bit shift stays defined for a count of 32.
                uint32_t mask = (uint32_t)((1ull << old.count) - (1ull << before.count));
                own_.absent = (own_.absent & ~mask) | (old.absent & mask);
                own_.count = old.count;
                w.used += text_len;
                node = old.node;
            }
            // Moves on even when the component was not taken over, so that the following ones are
            // still compared with their counterparts.
            before = old;
            prev_pos = old.end + 1;
        }
        if (!again) {
            node = take_component(tree, node, comp, w, rc);
            if (node < 0)
                break;
            // take_component() can leave an error code behind on success, which would end the
            // loop.
            rc = 0;
        }
        marks_[marks_count_++] = mark{node, own_.count, own_.absent, (uint32_t)w.used, (uint32_t)end};
        if (end == path.size())
            break;
        pos = end + 1;
    }
    if (rc == 0)
        rc = follow_absent_tail(tree, node, w, term);
    if (rc != 0) {
        // The next parse starts afresh, so what this one left half done
        // never counts.
        marks_count_ = 0;
        if (log != nullptr)
            record(*log, item, KESTORE_ERR_BAD_PATH, -1, 2, 0, 0);
        // The caller's values are emptied rather than left with those of the item before.
        path_values_reset(values);
        return KESTORE_ERR_BAD_PATH;
    }
    if (log != nullptr)
        record(*log, item, 0, term, from, text_from, (uint32_t)w.used);
    copy_out((uint32_t)w.used, values);
    // What the next parse may take again: the marks' components and texts.
    prev_path_.assign(path.data(), path.size());
    memcpy(prev_text_.get(), own_.text, w.used);
    return 0;
}

namespace {

// A record of a parse_log: this head, the values [from, count) packed
// (pack_value), then the text bytes [text_from, text_to).
struct record_head {
    // The tree is kept as an address and compared as one on replay, so a log is of use only within
    // the process while its trees live. Records follow each other without alignment and are
    // therefore read and written with memcpy.
    const zorb_data_td *tree;
    uint32_t item;
    int32_t term;
    uint32_t absent;
    ekkono rc;
    uint16_t text_from;
    uint16_t text_to;
    uint8_t from;
    uint8_t count;
};
// Text offsets are below KESTORE_PATH_TEXT, which the assertion keeps under this number, so it
// cannot be mistaken for one.
constexpr uint16_t NO_TEXT = UINT16_MAX;
static_assert(KESTORE_PATH_TEXT < NO_TEXT && KESTORE_PATH_VALUES <= UINT8_MAX, "a record's fields hold a parse");
// The most a packed value takes: type, text offset, family and address.
constexpr size_t PACKED_VALUE_MAX = 1 + 2 + 1 + 16;

// A value as the walk fills it: a type, the offset of its text (NO_TEXT
// for none), then a number's number or an address's family and bytes.
char *pack_value(char *p, const kestore_value_t &v, const char *text_base)
{
    *p++ = (char)v.type;
    // An offset and not a pointer, as the value may be unpacked into another parser's buffer. A
    // text value packs into 3 bytes, a number into 7 and an address into 20.
    uint16_t text = v.text != nullptr ? (uint16_t)(v.text - text_base) : NO_TEXT;
    memcpy(p, &text, 2);
    p += 2;
    if (v.type == KESTORE_VALUE_NUMBER) {
        memcpy(p, &v.number, 4);
        p += 4;
    } else if (v.type == KESTORE_VALUE_ADDRESS) {
        *p++ = (char)v.family;
        memcpy(p, v.address, 16);
        p += 16;
    }
    return p;
}

const char *unpack_value(const char *p, kestore_value_t &v, const char *text_base)
{
    // Fields that the packed form does not carry must read as zero, whatever the slot held before.
    // The reads below have to follow pack_value() byte for byte.
    memset(&v, 0, sizeof(v));
    v.type = (uint8_t)*p++;
    uint16_t text;
    memcpy(&text, p, 2);
    p += 2;
    v.text = text != NO_TEXT ? text_base + text : nullptr;
    if (v.type == KESTORE_VALUE_NUMBER) {
        memcpy(&v.number, p, 4);
        p += 4;
    } else if (v.type == KESTORE_VALUE_ADDRESS) {
        v.family = (uint8_t)*p++;
        memcpy(v.address, p, 16);
        p += 16;
    }
    return p;
}

}  // namespace

void item_parser::record(parse_log &log, uint32_t item, ekkono rc, int32_t term, uint32_t from, uint32_t text_from,
                         uint32_t text_to) const
{
    // After a failure own_ may hold half a parse, so no values are written, only the head with its
    // code.
    uint32_t count = rc == 0 ? own_.count : from;
    record_head head{tree_,           item, term, own_.absent, rc, (uint16_t)text_from, (uint16_t)text_to,
                     (uint8_t)from, (uint8_t)count};
    // Asks for the largest size the values could need, then commits only the bytes really written.
    char *start = log.room(sizeof(head) + (count - from) * PACKED_VALUE_MAX + (text_to - text_from));
    char *p = start;
    memcpy(p, &head, sizeof(head));
    p += sizeof(head);
    for (uint32_t i = from; i < count; i++)
        p = pack_value(p, own_.value[i], own_.text);
    memcpy(p, own_.text + text_from, text_to - text_from);
    p += text_to - text_from;
    log.commit((size_t)(p - start));
}

static_assert(sizeof(record_head) + KESTORE_PATH_VALUES * PACKED_VALUE_MAX + KESTORE_PATH_TEXT <= parse_log::CHUNK,
              "any record fits a chunk");

void parse_log::add_chunk(size_t n)
{
    // A record is read back as one contiguous run, so it cannot be spread over two chunks.
    if (n > CHUNK)
        throw std::bad_alloc();
    // Room for the entry first, so that a chunk taken is never lost.
    if (chunks_.size() == chunks_.capacity())
        chunks_.reserve(std::max<size_t>(16, chunks_.size() * 2));
    char *bytes = (char *)malloc(CHUNK);
    if (bytes == nullptr)
        throw std::bad_alloc();
    chunks_.push_back(chunk{bytes, 0});
}

void parse_log::release_before(size_t index)
{
    // The emptied entries stay in the list, so a replayer's chunk index keeps its meaning. Freeing
    // null does nothing, which lets a pass call this again and again with a rising index.
    for (size_t i = 0; i < index && i < chunks_.size(); i++) {
        free(chunks_[i].bytes);
        chunks_[i].bytes = nullptr;
    }
}

void parse_log::clear()
{
    release_before(chunks_.size());
    chunks_.clear();
    size_ = 0;
}

// Takes the next record in place of a parse. True means that the record was this item's, with rc
// telling how its parse went; false means that the caller has to parse. Records must be taken in
// order from the first one.
bool item_parser::replayer::next(item_parser &parser, const zorb_data_td &tree, uint32_t item,
                                 kestore_path_t &values, int32_t &term, ekkono &rc)
{
    if (log_ == nullptr)
        return false;
    // Replaying overwrites own_, so the marks no longer describe it. With the tree forgotten, a
    // parse that follows starts from the root even if it is told of shared bytes.
    parser.marks_count_ = 0;
    parser.tree_ = nullptr;
    record_head head;
    // A chunk ends where its last record does.
    while (chunk_ < log_->chunks_.size() && at_ + sizeof(head) > log_->chunks_[chunk_].used) {
        chunk_++;
        at_ = 0;
    }
    if (chunk_ >= log_->chunks_.size() || log_->chunks_[chunk_].bytes == nullptr) {
        log_ = nullptr;
        return false;
    }
    const char *bytes = log_->chunks_[chunk_].bytes;
    memcpy(&head, bytes + at_, sizeof(head));
    // One mismatch ends the replay for good. Later records build on the earlier ones, so skipping
    // one could leave values of the wrong item in place.
    if (head.tree != &tree || head.item != item) {
        log_ = nullptr;
        return false;
    }
    const char *p = bytes + at_ + sizeof(head);
    kestore_path_t &own = parser.own_;
    // Slots below head.from keep what earlier records put there. If one item filled slots 2 and 3
    // and the next shares its first key, the next record has from = 3 and slot 2 stands.
    for (uint32_t i = head.from; i < head.count; i++)
        p = unpack_value(p, own.value[i], own.text);
    memcpy(own.text + head.text_from, p, (size_t)(head.text_to - head.text_from));
    p += head.text_to - head.text_from;
    at_ = (size_t)(p - bytes);
    rc = head.rc;
    // The position has already moved past the record, so the next call finds the following item.
    // term is left unset.
    if (rc != 0) {
        path_values_reset(values);
        return true;
    }
    own.count = head.count;
    own.absent = head.absent;
    term = head.term;
    parser.copy_out(head.text_to, values);
    return true;
}

// Copies the parsed values, their texts pointing into the copy's own
// buffer; values the previous item of `values` had beyond these are cleared.
void item_parser::copy_out(uint32_t used, kestore_path_t &values) const
{
    // Read before values.count is replaced, since it tells how many old slots may need clearing.
    // Slots 0 and 1 are not written here.
    uint32_t before = values.count <= KESTORE_PATH_VALUES ? values.count : KESTORE_PATH_VALUES;
    uint32_t count = own_.count;
    memcpy(values.text, own_.text, used);
    for (uint32_t i = 2; i < count; i++) {
        kestore_value_t &v = values.value[i];
        v = own_.value[i];
        if (v.text != nullptr)
            v.text = values.text + (v.text - own_.text);
    }
    if (before > count)
        memset(&values.value[count], 0, (before - count) * sizeof(kestore_value_t));
    values.count = count;
    values.absent = own_.absent;
}

// Checks a tree and returns its highest reachable index plus one, or -1 if it is unusable. With
// nodes 0, 1 and 5 reachable the result is 6, which makes it a table size and not a tally of
// nodes. The table's own length is unknown here, so links must already lie within it, as
// tree_decode() makes sure.
int32_t tree_node_count(const zorb_data_td &tree)
{
    if (tree.nodes == nullptr || tree.term_count < 0 || (tree.term_count > 0 && tree.terms == nullptr))
        return -1;
    // Depth-first over child and sibling links; a generated table has each
    // node reachable once, so a node met twice means a cycle or a shared
    // subtree, both refused.
    std::vector<int32_t> stack{0};
    std::vector<bool> seen;
    int32_t max_index = 0;
    while (!stack.empty()) {
        int32_t i = stack.back();
        stack.pop_back();
        if (i < 0 || i > 100000)
            return -1;
        if ((size_t)i >= seen.size())
            seen.resize((size_t)i + 1, false);
        if (seen[(size_t)i])
            return -1;
        seen[(size_t)i] = true;
        max_index = std::max(max_index, i);
        const zorb_parse_node_td &n = tree.nodes[i];
        if (n.term >= tree.term_count || n.term < -1)
            return -1;
        if (n.kind == ZORB_KIND_LITERAL && n.literal == nullptr)
            return -1;
        // take_component() goes straight to a pair's child for the second half, so a pair without
        // one would give a negative index.
        if (n.flag == ZORB_FLAG_PAIR && (n.child < 0 || !is_key(n.kind)))
            return -1;
        if (n.child >= 0)
            stack.push_back(n.child);
        if (n.sibling >= 0) {
            if (i == 0)
                return -1;
            stack.push_back(n.sibling);
        }
    }
    return max_index + 1;
}

// --- Trees on the wire ------------------------------------------------------------------

namespace {

constexpr uint32_t MAX_TREE_NODES = 100000;
enum : uint8_t { SERVES_GET = 1, SERVES_LIST = 2, SERVES_DATALIST = 4 };

// Handlers cannot travel, so the wire carries only which operations a terminal serves. These stand
// in on the receiving side: being non-null they make term_has() answer rightly, and a call to one
// just returns NO_PATH.
ekkono placeholder_get(kestore_item_t *, kestore_dpx_req_t *)
{
    return KESTORE_ERR_NO_PATH;
}
ekkono placeholder_list(kestore_dpx_list_t **, kestore_dpx_req_t *)
{
    return KESTORE_ERR_NO_PATH;
}
ekkono placeholder_datalist(kestore_dpx_datalist_t **, kestore_dpx_req_t *)
{
    return KESTORE_ERR_NO_PATH;
}

}  // namespace

// Writes the fields in the order tree_decode() reads them, so both change together. The byte
// before each literal tells a null literal from an empty one.
bool tree_encode(const zorb_data_td &tree, sr_writer &w)
{
    int32_t count = tree_node_count(tree);
    if (count <= 0)
        return false;
    w.u32((uint32_t)count);
    for (int32_t i = 0; i < count; i++) {
        const zorb_parse_node_td &n = tree.nodes[i];
        w.u8(n.literal != nullptr ? 1 : 0);
        w.str(n.literal != nullptr ? std::string_view(n.literal) : std::string_view());
        w.i32(n.kind);
        w.i32(n.child);
        w.i32(n.sibling);
        w.i32(n.term);
        w.i32(n.flag);
    }
    w.u32((uint32_t)tree.term_count);
    for (int32_t i = 0; i < tree.term_count; i++) {
        const zorb_term_td &t = tree.terms[i];
        w.i32(t.kind);
        w.u8((uint8_t)((t.get ? SERVES_GET : 0) | (t.list ? SERVES_LIST : 0) | (t.datalist ? SERVES_DATALIST : 0)));
    }
    return true;
}

bool tree_decode(sr_reader &r, owned_tree &out)
{
    uint32_t count = r.u32();
    // The count is limited before it sizes the vector, so a bad message cannot ask for a huge
    // allocation.
    if (!r.ok() || count == 0 || count > MAX_TREE_NODES)
        return false;
    out.nodes.assign(count, zorb_parse_node_td{});
    for (uint32_t i = 0; i < count; i++) {
        zorb_parse_node_td &n = out.nodes[i];
        bool has_literal = r.u8() != 0;
        std::string_view literal = r.str();
        if (has_literal) {
            out.literals.emplace_back(literal);
            // Points into the string held by out.literals, whose strings must therefore stay where
            // they are while more are added.
            n.literal = out.literals.back().c_str();
        }
        n.kind = r.i32();
        n.child = r.i32();
        n.sibling = r.i32();
        n.term = r.i32();
        n.flag = r.i32();
        auto in_range = [&](int32_t idx) { return idx >= -1 && idx < (int32_t)count; };
        // Links are checked here because tree_node_count() follows them without knowing the
        // table's size; -1 stands for no link.
        if (!r.ok() || !in_range(n.child) || !in_range(n.sibling))
            return false;
    }
    uint32_t terms = r.u32();
    if (!r.ok() || terms > MAX_TREE_NODES)
        return false;
    out.terms.assign(terms, zorb_term_td{});
    for (uint32_t i = 0; i < terms; i++) {
        zorb_term_td &t = out.terms[i];
        t.kind = r.i32();
        uint8_t serves = r.u8();
        t.get = (serves & SERVES_GET) ? placeholder_get : nullptr;
        t.list = (serves & SERVES_LIST) ? placeholder_list : nullptr;
        t.datalist = (serves & SERVES_DATALIST) ? placeholder_datalist : nullptr;
    }
    if (!r.ok())
        return false;
    // Borrows the storage of out's vectors, so they must not be resized while the tree is in use.
    out.data = zorb_data_td{out.nodes.data(), out.terms.data(), (int32_t)terms};
    int32_t reachable = tree_node_count(out.data);
    return reachable > 0 && reachable <= (int32_t)count;
}

// Matches with "*" standing for any run of characters, including none. After a mismatch only the
// latest star is widened by one character. For "a*c" and "abcc" the star first takes "b"; the
// pattern then ends with a "c" left over, so the star takes "bc" and the last "c" matches.
bool glob_match(std::string_view pattern, std::string_view name)
{
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            p++;
            n++;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

// --- Patterns -------------------------------------------------------------------------

pattern::pattern(std::string_view text) : text_(text)
{
    split_path sp;
    path_split(text, sp);
    // A pattern that ends in "/" also accepts items that go on below it.
    open_ = sp.trailing_slash;
    // Only a side that is exactly ".*" gets the flag; text that merely contains it does not.
    auto make_side = [](std::string_view s) { return side{s == ".*", std::string(s)}; };
    for (uint32_t i = 0; i < sp.count; i++) {
        std::string_view c = sp.comps[i];
        size_t comma = c.find(',');
        if (comma == std::string_view::npos)
            comps_.push_back(component{false, make_side(c), side{}});
        else
            comps_.push_back(component{true, make_side(c.substr(0, comma)), make_side(c.substr(comma + 1))});
    }
}

bool pattern::component::matches(std::string_view comp) const
{
    if (!pair)
        return first.matches(comp);
    size_t comma = comp.find(',');
    return comma != std::string_view::npos && first.matches(comp.substr(0, comma)) &&
           second.matches(comp.substr(comma + 1));
}

// Returns MATCH, or the index of the first component that rules the item out. Pattern "a/b" gives
// 1 for item "a" and 2 for "a/b/c", while "a/b/" matches the latter. The caller must know that the
// components below from match, as they are not looked at again.
uint32_t pattern::mismatch(const split_path &item, uint32_t from) const
{
    uint32_t n = (uint32_t)comps_.size();
    for (uint32_t i = from; i < n; i++)
        if (i >= item.count || !comps_[i].matches(item.comps[i]))
            return i;
    return open_ || item.count == n ? MATCH : n;
}

}  // namespace kestore
