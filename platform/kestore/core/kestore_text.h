// The text form of configuration: commit files and the running
// configuration as platformctl reads and prints them.
//
// One item per line:
//   set <path> [<field>=<value> ...]
//   delete <path>
// Paths are absolute ("/cfg/gl/static/router/..."). A field is named after
// the tuple layout of its path, or written "f<N>" for the N-th field (from
// 0). Values of number fields are decimal or "0x" hexadecimal (a leading
// "-" is allowed), from -2147483648 to 4294967295 (32 bits); values of text
// fields are a bare word or a double-quoted string with \", \\, \n, \t, \r
// and \xHH escapes, and hold no NUL. An "f<N>" value is a number when it
// reads as one and is not quoted. Blank lines and lines starting with "#"
// are skipped. The running configuration is printed in the same form, with
// control characters escaped, so that it reads back unchanged.
#pragma once
#include <stdint.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestore {

struct field_schema {
    const char *name;
    char type;  // 'd' number, 's' text
};

// The named tuple layout of an absolute configuration path, or null.
const std::vector<field_schema> *schema_for(std::string_view abs_path);

struct commit_line {
    bool del = false;
    std::string path;   // absolute
    std::string tuple;  // encoded; empty for a delete
};

// Parses a commit file. Returns "" or a message naming the line.
std::string parse_commit_text(std::string_view text, std::vector<commit_line> &out);

// One item of a commit file as it is parsed: the path is a view into the
// text, the tuple a view valid until the next item.
struct commit_item_view {
    bool del = false;
    std::string_view path;
    std::string_view tuple;
};

// Parses a commit file item by item, without copying it: each item goes to
// `take` in order. Returns "" or a message naming the line (items before it
// have been taken).
std::string parse_commit_text(std::string_view text, const std::function<void(const commit_item_view &)> &take);

// One "set" line for an item of the running configuration.
std::string format_config_line(std::string_view abs_path, const uint8_t *tuple, uint32_t length);

}  // namespace kestore
