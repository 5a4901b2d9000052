// Paths of the data store: components, key values, parse-tree walks and
// verification patterns.
//
// A path is a run of components separated by "/". A tree walk takes the
// components one by one from the tree's root, preferring a literal child
// that equals the component, else the first key child that reads it; it
// fills the key values in path order (value i at index i + 2). The same walk
// serves the store (routing a reader's request to a provider's node) and the
// client library (reading a configuration item's values for its callbacks),
// so both sides agree on what a path names.
#pragma once
#include <stdint.h>
#include <stdlib.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestore.h"
#include "sr_transport.h"

namespace kestore {

// How number components read: operational paths take plain digits as
// hexadecimal, configuration paths as decimal; "0x" is hexadecimal in both.
enum class number_base { hex, decimal };

// A path cut at "/" into views of its components, without allocating; a
// trailing "/" is reported and not made a component; "" has none.
constexpr uint32_t MAX_COMPONENTS = 64;
struct split_path {
    std::string_view comps[MAX_COMPONENTS];
    uint32_t count = 0;
    bool trailing_slash = false;
};
// False when the path has more than MAX_COMPONENTS components.
bool path_split(std::string_view path, split_path &out);

// Splits the paths of a batch one after the other, as path_split does. The
// components a path shares whole with the path split before it (each
// followed by "/" in both) are taken from that split; only the rest of the
// path is looked through. The caller says how many leading bytes the two
// paths have in common (a batch's reader knows it from the wire).
class path_splitter {
public:
    // The path's split (views into `path`), or null when it has more than
    // MAX_COMPONENTS components. *shared: how many leading components it
    // has in common with the previous path.
    const split_path *split(std::string_view path, size_t shared_bytes, uint32_t &shared);

private:
    uint32_t ends_[MAX_COMPONENTS];  // where each component of the previous path ends
    bool ok_ = false;
    split_path out_;
};

bool parse_number(std::string_view text, number_base base, uint32_t &out);
// IPv6 when the text holds ':', else IPv4. Fills family and address.
bool parse_address(std::string_view text, kestore_value_t &out);

// Percent-encoding of key texts (see kestore_string_encode).
std::string string_encode(std::string_view text);
std::string string_decode(std::string_view text);

// Starts an empty set of values (count 2, everything absent), clearing the
// whole table. path_values_reset clears only what the last use filled; it
// needs a table that was initialised once.
void path_values_init(kestore_path_t &values);
void path_values_reset(kestore_path_t &values);

// Where a walk ended.
struct walk_end {
    int32_t node = 0;
    bool trailing_slash = false;
};

// Walks `path` through `tree` (the values are reset first). Returns 0, KESTORE_ERR_NO_PATH when a
// component matches no child, KESTORE_ERR_BAD_PATH when the values do not
// fit the value table.
ekkono tree_walk(const zorb_data_td &tree, std::string_view path, number_base base, kestore_path_t &values,
                 walk_end &end);

// The node and terminal that an operation on a walked path names (see
// kestore_dpx_req_t). `literal_listing` is set, with `node` the listed node,
// when a list is answered with the names of literal children.
struct target {
    int32_t node = -1;
    int32_t term = -1;
    bool literal_listing = false;
};
ekkono tree_target(const zorb_data_td &tree, const walk_end &end, uint32_t op, target &out);

// Names of the literal children of a node, each followed by "/".
std::vector<std::string> tree_literal_children(const zorb_data_td &tree, int32_t node);

// Reads a configuration item: walks its path, then follows first children
// down to the end of the tree, the keys on the way absent. *term is the
// terminal of the deepest node that has one. Any path that does not fit the
// tree gives KESTORE_ERR_BAD_PATH.
ekkono tree_parse_item(const zorb_data_td &tree, std::string_view path, kestore_path_t &values, int32_t &term);

// The last address text read at one place of a path, with what it read.
struct address_memo {
    uint8_t length = 0;  // 0: none
    char text[46];
    int32_t family;
    uint8_t address[16];
};

// What the parses of one pass over a batch leave for the next pass over the
// same batch (a verify, then its apply): per parsed item, its item number,
// tree and terminal, and what its parse changed in the parser's values
// (the values and texts from where it resumed on), packed. The next pass
// replays the records in order instead of parsing the paths again. A run of
// records replays only whole from its start: a record holds the part its
// item did not share with the item before.
//
// Records go into chunks of CHUNK bytes taken from the heap one after the
// other, none split between two. A last pass gives each chunk back to the
// heap as soon as it has replayed it (release_before): what the pass's
// callbacks build then takes memory the process has touched already rather
// than fresh pages, and the next batch's log takes it again the same way.
class parse_log {
public:
    static constexpr size_t CHUNK = 2u << 20;

    parse_log() = default;
    ~parse_log() { clear(); }
    parse_log(const parse_log &) = delete;
    parse_log &operator=(const parse_log &) = delete;

    // Empties the log and gives all its chunks back to the heap.
    void clear();
    bool empty() const { return size_ == 0; }
    // Bytes recorded.
    size_t size() const { return size_; }
    // Gives back the chunks before chunk `index` (a replayer's chunk()):
    // they must not be replayed again.
    void release_before(size_t index);

private:
    friend class item_parser;
    struct chunk {
        char *bytes;
        size_t used;
    };
    // Room for `n` more bytes after the last record, in the last chunk or
    // a new one; the room is not cleared, the record written there fills
    // it, and commit(n) counts it.
    char *room(size_t n)
    {
        if (chunks_.empty() || chunks_.back().bytes == nullptr || CHUNK - chunks_.back().used < n)
            add_chunk(n);
        return chunks_.back().bytes + chunks_.back().used;
    }
    void commit(size_t n)
    {
        chunks_.back().used += n;
        size_ += n;
    }
    void add_chunk(size_t n);
    std::vector<chunk> chunks_;
    size_t size_ = 0;
};

// Reads the items of a batch one after the other, as tree_parse_item does.
// Items in a batch share most of their path with the item before them (a
// batch of routes differs in the prefix and what follows it), so the walk
// resumes after the last whole component the path shares with the previous
// one (the caller says how many leading bytes they have in common), from
// the state the previous walk had there; past that point, an
// address whose text is the one last read at the same place of a path (a
// next hop) is taken from a memo rather than read again. The values are
// built in the parser's own table and copied out, so nothing a callback does
// to its copy can reach the next item.
class item_parser {
public:
    item_parser();
    // `shared_bytes`: leading bytes `path` has in common with the path of
    // the previous call (0 when unknown).
    // With `log`, what the parse gives is recorded there as item `item`.
    ekkono parse(const zorb_data_td &tree, std::string_view path, size_t shared_bytes, kestore_path_t &values,
                 int32_t &term, parse_log *log = nullptr, uint32_t item = 0);

    // Replays a log's records in the order they were written. Each call
    // takes the next record when it is the one of `item` parsed with
    // `tree`, fills the values and terminal as its parse did and returns
    // true with *rc what the parse returned. Otherwise it returns false
    // and replays nothing more: the caller parses that item and those
    // after it. A parser that replays parses afresh after.
    class replayer {
    public:
        explicit replayer(const parse_log *log) : log_(log) {}
        bool next(item_parser &parser, const zorb_data_td &tree, uint32_t item, kestore_path_t &values,
                  int32_t &term, ekkono &rc);
        // The chunk of the log the next record is read from: those before
        // it are replayed.
        size_t chunk() const { return chunk_; }

    private:
        const parse_log *log_;
        size_t chunk_ = 0;
        size_t at_ = 0;  // in that chunk
    };

private:
    // The walk's state after one component of the previous path.
    struct mark {
        int32_t node;
        uint32_t count;
        uint32_t absent;
        uint32_t used;  // bytes of the text buffer in use
        uint32_t end;   // offset of the "/" that ends the component (the path's length for the last)
    };
    uint32_t components_shared(size_t shared_bytes) const;
    void copy_out(uint32_t used, kestore_path_t &values) const;
    void record(parse_log &log, uint32_t item, ekkono rc, int32_t term, uint32_t from, uint32_t text_from,
                uint32_t text_to) const;

    const zorb_data_td *tree_ = nullptr;
    uint32_t marks_count_ = 0;
    mark marks_[MAX_COMPONENTS];
    kestore_path_t own_;
    address_memo memo_[KESTORE_PATH_VALUES];
    // The path of the last parse and its texts, as the marks describe them.
    std::string prev_path_;
    std::unique_ptr<char[]> prev_text_;
};

// Number of nodes reachable from the root, or -1 when the tree is malformed
// (an index out of the terminal table, a cycle, a pair without second key).
int32_t tree_node_count(const zorb_data_td &tree);

bool term_has(const zorb_term_td &term, uint32_t op);

// A tree as the store keeps it: decoded from a registration, with its own
// literals; terminals hold placeholder callbacks that say which operations
// the provider serves.
struct owned_tree {
    std::vector<zorb_parse_node_td> nodes;
    std::vector<zorb_term_td> terms;
    std::deque<std::string> literals;
    zorb_data_td data{};
};
// Encodes a client's tree; false when it is malformed.
bool tree_encode(const zorb_data_td &tree, sr_writer &w);
// Decodes and checks a tree; false when it is malformed.
bool tree_decode(sr_reader &r, owned_tree &out);

// "*" matches any run of characters; everything else matches itself.
bool glob_match(std::string_view pattern, std::string_view name);

// A verification pattern (see kestore_register_verification3).
class pattern {
public:
    static constexpr uint32_t MATCH = UINT32_MAX;

    explicit pattern(std::string_view text);
    bool matches(const split_path &item) const { return mismatch(item) == MATCH; }
    // The component that fails the match: the first that differs from the
    // pattern's, the first the item lacks, or the first beyond a pattern
    // without a trailing "/". MATCH when the item matches. An item that
    // shares the components up to that one with `item` fails on it too.
    // The first `from` components are taken as matching (an item that
    // shares them with one that matched them).
    uint32_t mismatch(const split_path &item, uint32_t from = 0) const;
    const std::string &text() const { return text_; }

private:
    struct side {
        bool any;
        std::string literal;
        bool matches(std::string_view text) const { return any || text == literal; }
    };
    struct component {
        bool pair;
        side first;
        side second;
        bool matches(std::string_view comp) const;
    };
    std::string text_;
    std::vector<component> comps_;
    bool open_ = false;
};

}  // namespace kestore
