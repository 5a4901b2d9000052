// What the policy attribute framework holds for each attribute, read-only,
// for the engine's tools and for tests (C++ only; see rpat.h).
#pragma once
#include <string>
#include <vector>

#include "rpat.h"

namespace rpat {

// One declared argument: `single` is 1..1, `infinite` min..-1, `n` min..max.
struct arg_decl {
    std::string type;
    std::string version;
    int min = 1;
    int max = 1;  // -1: no upper bound
    bool operator==(const arg_decl &) const = default;
};

struct op_record {
    rpat_op_kind_t kind = RPAT_OP_CMP;
    std::string name;  // "(built-in)" for the retriever
    rpat_verify_fn verify = nullptr;
    rpat_construct_fn construct = nullptr;
    rpat_free_fn free_fn = nullptr;
    void *data = nullptr;
    std::vector<std::string> locations;
    bool has_args = false;
    std::vector<arg_decl> args;
    std::string value_type;  // retriever only
    std::string version;     // retriever only
};

struct attribute_record {
    std::string name;
    std::string value_type;  // empty: none was given
    std::string version;
    std::vector<std::string> locations;
    rpat_base_print_fn base_print = nullptr;
    void *base_print_data = nullptr;
    rpat_base_cmp_fn base_cmp = nullptr;
    void *base_cmp_data = nullptr;
    std::vector<op_record> cmps;  // in the order they were added
    std::vector<op_record> sets;
    std::vector<op_record> retrievers;
};

// The attribute of that name, or nullptr.
const attribute_record *find_attribute(const rpat_fw_t *fw, const std::string &name);
// The names of every attribute, in the order they were registered.
std::vector<std::string> attribute_names(const rpat_fw_t *fw);

}  // namespace rpat
