// Platform settings: one table row per setting.
#include "common/sr_settings.h"

#include <errno.h>
#include <stdlib.h>

namespace {

// Ties setting names to fields of sr_settings through a table of member pointers, so that setting,
// reading and listing share one definition. A row carries either a number pointer or a text
// pointer, and the non-null one decides how set() checks a value and how get() turns it into text.
// Both reach the table through find_row(), and list() goes through get(), so a listed value has
// the same text as a single get.
struct setting_row {
    const char *name;
    uint32_t sr_settings::*number;  // null for the text setting
    std::string sr_settings::*text;
};

const setting_row k_rows[] = {
    {"node_id", &sr_settings::node_id, nullptr},
    {"node_name", nullptr, &sr_settings::node_name},
    {"qdl_supported", &sr_settings::qdl_supported, nullptr},
    {"max_lb_paths", &sr_settings::max_lb_paths, nullptr},
    {"satellite_mode", &sr_settings::satellite_mode, nullptr},
    {"node_role", &sr_settings::node_role, nullptr},
    {"upgrade_role", &sr_settings::upgrade_role, nullptr},
    {"bfd_v6_supported", &sr_settings::bfd_v6_supported, nullptr},
};

const setting_row *find_row(std::string_view name)
{
    for (const setting_row &row : k_rows)
        if (name == row.name)
            return &row;
    return nullptr;
}

}  // namespace

bool sr_parse_u32(std::string_view text, uint32_t *out)
{
    // strtoull() would accept a minus sign and negate modulo 2^64, so signed text is turned away
    // before it is parsed.
    if (text.empty() || text.size() > 16 || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    // A string_view need not end in a null, which strtoull() relies on.
    std::string copy(text);
    char *end = nullptr;
    errno = 0;
    // Base 0 takes the base from the prefix: 0x10 gives 16, 010 gives 8 and 10 gives 10.
    unsigned long long v = strtoull(copy.c_str(), &end, 0);
    // Parsing must have consumed something and must stop at the terminator, so "12x" is refused.
    // *out is left alone on failure.
    if (errno != 0 || end == copy.c_str() || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    *out = (uint32_t)v;
    return true;
}

bool sr_settings::set(std::string_view name, std::string_view value, std::string *why)
{
    const setting_row *row = find_row(name);
    if (row == nullptr) {
        *why = "unknown setting '" + std::string(name) + "'";
        return false;
    }
    if (row->text != nullptr) {
        // Shown as `name value` lines: one word of printable characters.
        bool printable = !value.empty() && value.size() <= 63;
        for (char ch : value)
            printable = printable && ch > ' ' && ch < 0x7f;
        if (!printable) {
            *why = "value of " + std::string(name) + " must be 1 to 63 printable characters without spaces";
            return false;
        }
        this->*(row->text) = std::string(value);
        return true;
    }
    uint32_t v;
    if (!sr_parse_u32(value, &v)) {
        *why = "value of " + std::string(name) + " must be a 32-bit number, not '" + std::string(value) + "'";
        return false;
    }
    // Written after the check, so a refused value leaves the old one in force.
    this->*(row->number) = v;
    return true;
}

bool sr_settings::get(std::string_view name, std::string *value) const
{
    const setting_row *row = find_row(name);
    if (row == nullptr)
        return false;
    *value = row->text != nullptr ? this->*(row->text) : std::to_string(this->*(row->number));
    return true;
}

std::vector<std::pair<std::string, std::string>> sr_settings::list() const
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const setting_row &row : k_rows) {
        std::string v;
        get(row.name, &v);
        out.emplace_back(row.name, v);
    }
    return out;
}
