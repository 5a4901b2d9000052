// The text form of configuration. See kestore_text.h.
#include "kestore_text.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "kestore_path.h"
#include "kestore_tuple.h"

namespace kestore {

namespace {

// The static route value: 16 fields.
const std::vector<field_schema> route_schema = {
    {"bfd_enable", 'd'}, {"interval", 'd'},     {"multiplier", 'd'}, {"distance", 'd'},
    {"path_tag", 'd'},   {"permanent", 'd'},    {"vrf_label", 'd'},  {"rib_path_arg", 'd'},
    {"object_name", 's'}, {"reserved", 's'},    {"metric", 'd'},     {"index", 's'},
    {"bfd_multihop", 'd'}, {"bfd_source", 's'}, {"algorithm", 'd'},  {"prefer_rib_over_ldp", 'd'},
};
// The maximum number of static route paths.
const std::vector<field_schema> max_schema = {{"maximum", 'd'}};
// A fallback route ("route/<prefix>/<length>/ord_z/<vrf>") carries no fields.
const std::vector<field_schema> fallback_schema = {};

// Paths under this root get a field schema from schema_for(); fields of other paths have no names
// and are written by position, as f0, f1 and so on.
constexpr std::string_view STATIC_ROOT = "/cfg/gl/static/";
// Field positions run from 0 to 31. The bound also caps how far a line such as "f31=1" can grow
// the scratch vector in parse_line().
constexpr uint32_t MAX_FIELDS = 32;

// One field as written on a line, before it has a type. `quoted` is kept because quotes decide the
// type of a field without a schema entry: 12 is a number, "12" is a text. `text` may still hold an
// earlier line's value while `set` is false.
struct field_value {
    bool set = false;
    bool quoted = false;
    std::string text;
};

bool is_space(char c)
{
    // A carriage return counts as a blank, so lines ending in "\r\n" parse like those ending in
    // "\n". The newline itself is absent here because the caller has already cut the text into
    // lines.
    return c == ' ' || c == '\t' || c == '\r';
}

void skip_spaces(std::string_view &s)
{
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
}

// Gives 0 to 15, or -1 for anything else. Decimal reading uses it too and rejects digits that are
// not below its base.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One escape of a quoted string, after its backslash: \n, \t, \r, \xHH, or
// the character itself (\" and \\).
char take_escape(std::string_view &s)
{
    // The caller makes sure a character follows the backslash; front() on an empty view would be
    // undefined.
    char c = s.front();
    s.remove_prefix(1);
    switch (c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 'x':
        // Exactly two hex digits are taken, so "\x41b" reads as "Ab". Without two valid digits the
        // escape stands for a plain "x" and what follows is read as ordinary text.
        if (s.size() >= 2 && hex_value(s[0]) >= 0 && hex_value(s[1]) >= 0) {
            char out = (char)(hex_value(s[0]) << 4 | hex_value(s[1]));
            s.remove_prefix(2);
            return out;
        }
        return c;
    default:
        return c;
    }
}

// Takes a bare word or a quoted string; false on an unterminated quote.
bool take_value(std::string_view &s, field_value &v)
{
    // `quoted` is set here but not cleared, so the caller must hand in a field whose flags are
    // reset.
    v.set = true;
    v.text.clear();
    if (!s.empty() && s.front() == '"') {
        v.quoted = true;
        s.remove_prefix(1);
        while (!s.empty() && s.front() != '"') {
            // A backslash that is the last character of the line has nothing to escape; it is kept
            // as text, and the missing closing quote then fails the value.
            if (s.front() == '\\' && s.size() > 1) {
                s.remove_prefix(1);
                v.text += take_escape(s);
                continue;
            }
            v.text += s.front();
            s.remove_prefix(1);
        }
        if (s.empty())
            return false;
        s.remove_prefix(1);
        // The closing quote must end the value: "a"b is refused as well, rather than being read as
        // two adjoining pieces.
        return s.empty() || is_space(s.front());
    }
    // In a bare word, quotes and backslashes past the first character are plain text. An empty
    // word is accepted, so "name=" sets the field to an empty text.
    while (!s.empty() && !is_space(s.front())) {
        v.text += s.front();
        s.remove_prefix(1);
    }
    return true;
}

// Where the first blank of `s` is (its size when it has none). A commit
// file holds hundreds of thousands of lines of long paths: each blank is
// looked for with one library scan rather than a byte at a time.
size_t first_space(std::string_view s)
{
    // Each hit shortens the range for the next scan, so the result is the earliest blank of any
    // kind. For "a\tb c" the space gives 3, then the tab gives 1, and the last scan covers one
    // byte.
    size_t n = s.size();
    for (char c : {' ', '\t', '\r'})
        if (const void *at = memchr(s.data(), c, n))
            n = (size_t)(static_cast<const char *>(at) - s.data());
    return n;
}

std::string_view take_word(std::string_view &s)
{
    // Gives an empty view when the line has run out; parse_line() relies on this to refuse a
    // missing verb or path.
    skip_spaces(s);
    size_t n = first_space(s);
    std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

// A number field holds 32 bits, written signed or unsigned: from
// -2147483648 to 4294967295.
enum class number_read { ok, not_a_number, out_of_range };

number_read read_signed(std::string_view text, uint32_t &out)
{
    bool neg = !text.empty() && text.front() == '-';
    if (neg)
        text.remove_prefix(1);
    int base = 10;
    // At least one digit must follow the prefix. A lone "0x" stays decimal and fails on the "x".
    // The sign is already gone, so "-0x10" is read as -16.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return number_read::not_a_number;
    uint64_t v = 0;
    bool big = false;
    for (char c : text) {
        int d = hex_value(c);
        if (d < 0 || d >= base)
            return number_read::not_a_number;
        // Once past 32 bits the value is frozen, so a long run of digits cannot overflow the
        // 64-bit sum. The loop still goes on, so that a later bad character makes the text not a
        // number rather than out of range.
        v = big ? v : v * (uint64_t)base + (uint64_t)d;
        big = big || v > 0xFFFFFFFFull;
    }
    // A negative number may reach 0x80000000, one more than the largest positive signed value:
    // "-2147483648" passes, "-2147483649" does not.
    if (big || (neg && v > 0x80000000ull))
        return number_read::out_of_range;
    // Stores the two's complement bits: -5 becomes 0xFFFFFFFB, the same value as 4294967291
    // written unsigned.
    out = neg ? (uint32_t)(-(int64_t)v) : (uint32_t)v;
    return number_read::ok;
}

// Field position of `name`: its place in the schema or "f<N>".
int field_index(const std::vector<field_schema> *schema, std::string_view name)
{
    // Schema names win over the positional form. Positions past the schema's end are still
    // accepted, so "f20" on a 16-field route is field 20, without a type.
    if (schema != nullptr)
        for (size_t i = 0; i < schema->size(); i++)
            if (name == (*schema)[i].name)
                return (int)i;
    uint32_t n;
    if (name.size() > 1 && name[0] == 'f' && parse_number(name.substr(1), number_base::decimal, n) && n < MAX_FIELDS)
        return (int)n;
    return -1;
}

std::string field_name(const std::vector<field_schema> *schema, size_t i)
{
    return schema != nullptr && i < schema->size() ? std::string((*schema)[i].name) : "f" + std::to_string(i);
}

// The tuple of the first `count` fields.
std::string encode_fields(const std::vector<field_schema> *schema, const std::vector<field_value> &fields,
                          size_t count, std::string &err)
{
    // Trailing unset fields are left out of the tuple, while gaps before the last set field are
    // written as absent so that positions hold: "f2=7" alone gives absent, absent, 7.
    size_t last = count;
    while (last > 0 && !fields[last - 1].set)
        last--;
    tuple_writer w;
    for (size_t i = 0; i < last; i++) {
        const field_value &f = fields[i];
        // 's' and 'd' come from the schema; 0 means no declared type, and the way the value is
        // written then decides.
        char type = schema != nullptr && i < schema->size() ? (*schema)[i].type : 0;
        uint32_t n = 0;
        // This may read text left from an earlier line when the field is unset; the result is
        // dropped, since the unset case is tested first below.
        number_read got = f.quoted ? number_read::not_a_number : read_signed(f.text, n);
        if (!f.set) {
            // The order of these cases matters. An untyped number that is too large is an error
            // instead of silently becoming a text, while an 's' field keeps any digits as text. An
            // untyped value that is no number becomes a text; only a 'd' field reaches the final
            // error.
            w.absent();
        } else if (got == number_read::out_of_range && type != 's') {
            err = "field " + field_name(schema, i) + ": " + f.text +
                  " does not fit a 32-bit number (-2147483648 to 4294967295)";
            return {};
        } else if (type == 's' || (type == 0 && got != number_read::ok)) {
            if (f.text.find('\0') != std::string::npos) {
                err = "field " + field_name(schema, i) + ": a text cannot hold a NUL byte";
                return {};
            }
            w.text(f.text);
        } else if (got == number_read::ok) {
            w.number(n);
        } else {
            err = "field " + field_name(schema, i) + " needs a number, not \"" + f.text + "\"";
            return {};
        }
    }
    return w.take();
}

// One line, past blanks and comments. `fields` is scratch kept between
// lines; the path is a view into the line.
std::string parse_line(std::string_view line, commit_item_view &out, std::string &tuple,
                       std::vector<field_value> &fields)
{
    std::string_view verb = take_word(line);
    std::string_view path = take_word(line);
    if (verb != "set" && verb != "delete")
        return "expected \"set\" or \"delete\"";
    if (path.substr(0, 5) != "/cfg/" || path.size() == 5)
        return "the path must start with \"/cfg/\"";
    // Set only after the path has passed its check, so that errors from here on can name the item,
    // while earlier ones leave the path empty.
    out.del = verb == "delete";
    out.path = path;
    const std::vector<field_schema> *schema = schema_for(path);
    // Clears the flags and not the texts, which keeps the strings' storage for reuse. take_value()
    // empties a text before filling it.
    for (field_value &f : fields)
        f.set = f.quoted = false;
    size_t used = 0;
    for (skip_spaces(line); !line.empty(); skip_spaces(line)) {
        if (out.del)
            return "a delete takes no fields";
        size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return "expected <field>=<value>";
        std::string_view name = line.substr(0, eq);
        int idx = field_index(schema, name);
        if (idx < 0)
            return "unknown field \"" + std::string(name) + "\"";
        line.remove_prefix(eq + 1);
        if ((size_t)idx >= fields.size())
            fields.resize((size_t)idx + 1);
        // Counts up to the highest position on this line; the scratch vector may be longer because
        // of an earlier line.
        used = std::max(used, (size_t)idx + 1);
        if (fields[(size_t)idx].set)
            return "field \"" + std::string(name) + "\" given twice";
        if (!take_value(line, fields[(size_t)idx]))
            return "unterminated quoted value";
    }
    std::string err;
    // The buffer is shared between lines, so it is emptied even for a delete or a set without
    // fields, both of which yield an empty tuple.
    tuple.clear();
    if (!out.del && used > 0)
        tuple = encode_fields(schema, fields, used, err);
    out.tuple = tuple;
    return err;
}

bool is_control(char c)
{
    // The cast keeps bytes from 0x80 up, which may be negative as char, from passing as control
    // characters; UTF-8 text stays as it is.
    return (unsigned char)c < 0x20 || c == 0x7f;
}

bool needs_quotes(std::string_view text)
{
    // An empty text is written as "" so that the value is visible on the line.
    if (text.empty())
        return true;
    for (char c : text)
        if (is_space(c) || c == '"' || c == '\\' || is_control(c))
            return true;
    return false;
}

// A quoted string that take_value() reads back: control characters are
// escaped, so that a value never breaks its line.
std::string quote(std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (is_control(c)) {
            // Two digits are written even for small values, matching what take_escape() takes:
            // byte 1 followed by "a" becomes \x01a and reads back as those two characters.
            out += "\\x";
            out += digits[(unsigned char)c >> 4];
            out += digits[(unsigned char)c & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

const std::vector<field_schema> *schema_for(std::string_view abs_path)
{
    if (abs_path.substr(0, STATIC_ROOT.size()) != STATIC_ROOT)
        return nullptr;
    std::string_view rel = abs_path.substr(STATIC_ROOT.size());
    if (rel.substr(0, 11) == "router/max/")
        return &max_schema;
    // Most paths have no "z" at all: one scan for it settles them.
    if (memchr(rel.data(), 'z', rel.size()) == nullptr)
        return &route_schema;
    // The fallback form needs "/route/" before the first "/ord_z/". When "/route/" is missing,
    // find() gives npos, which is not below z, and the ordinary route schema applies.
    size_t z = rel.find("/ord_z/");
    return z != std::string_view::npos && rel.find("/route/") < z ? &fallback_schema : &route_schema;
}

// Returns an empty string on success, else a message for the first bad line, where parsing stops.
// Items of the lines before it have already been handed to `take` by then, so a caller that wants
// all or nothing must hold them back until the return.
std::string parse_commit_text(std::string_view text,
                              const std::function<void(const commit_item_view &)> &take)
{
    unsigned line_no = 0;
    std::string tuple;
    std::vector<field_value> fields;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number in a message matches the line in the
        // text.
        line_no++;
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack its newline; the whole remainder is then consumed, which ends the
        // loop.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        std::string_view probe = line;
        skip_spaces(probe);
        if (probe.empty() || probe.front() == '#')
            continue;
        commit_item_view item;
        std::string err = parse_line(line, item, tuple, fields);
        // Past its verb and path, an item is named by its path too.
        if (!err.empty())
            return "line " + std::to_string(line_no) +
                   (item.path.empty() ? "" : " (" + std::string(item.path) + ")") + ": " + err;
        take(item);
    }
    return {};
}

std::string parse_commit_text(std::string_view text, std::vector<commit_line> &out)
{
    // One slot per line is an upper bound on the items, so the vector does not regrow while
    // filling.
    out.reserve(out.size() + (size_t)std::count(text.begin(), text.end(), '\n') + 1);
    return parse_commit_text(text, [&out](const commit_item_view &item) {
        // Copies are needed: the path is a view into `text`, and the tuple's buffer is refilled
        // for the next line. On an error, `out` keeps the items read before it.
        out.push_back(commit_line{item.del, std::string(item.path), std::string(item.tuple)});
    });
}

std::string format_config_line(std::string_view abs_path, const uint8_t *tuple, uint32_t length)
{
    const std::vector<field_schema> *schema = schema_for(abs_path);
    std::string line = "set " + std::string(abs_path);
    tuple_reader r(tuple, length);
    tuple_field f;
    // The position counts absent fields as well, so later fields keep their names. The loop ends
    // at the first result other than 1, and the line then holds the fields read so far.
    for (size_t i = 0; r.next(f) == 1; i++) {
        if (f.tag == TUPLE_ABSENT)
            continue;
        bool named = schema != nullptr && i < schema->size();
        line += ' ';
        line += named ? std::string((*schema)[i].name) : "f" + std::to_string(i);
        line += '=';
        // Numbers are printed signed: 4294967295 comes out as -1, which read_signed() turns back
        // into the same 32 bits. Unnamed texts below are quoted in every case, since a bare 12
        // would be read back as a number.
        if (f.tag == TUPLE_NUMBER)
            line += std::to_string((int32_t)f.number);
        else if (!named || needs_quotes(f.text))
            line += quote(f.text);
        else
            line += f.text;
    }
    return line;
}

}  // namespace kestore
