// The trace catalogue: every message number the route process writes, with
// its 64-bit id (message number, slot count, string mask, address-word
// mask), its texts and how each text's conversions take the record's slots.
// The writer takes the id from here; the show program's decoder renders a
// record from the same rows.
//
// A message has one or more forms. The first form whose condition holds
// gives the line: a form with when_slot -1 always holds, any other holds
// when that slot has when_value. A message whose forms all fail (a selector
// value outside its list, or a message with no forms) writes nothing.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum ip_static_trace_conv_kind_td : uint8_t {
    IP_STATIC_TRACE_CONV_SLOT,        // the slot as the conversion reads it (integer or string)
    IP_STATIC_TRACE_CONV_ADDRESS,     // the address whose words start at the slot
    IP_STATIC_TRACE_CONV_LITERAL,     // the fixed text `text`
    IP_STATIC_TRACE_CONV_FLAG,        // a text chosen by the slot's value
    IP_STATIC_TRACE_CONV_IFNAME,      // the name of the interface handle in the slot
    IP_STATIC_TRACE_CONV_ERRTEXT,     // the text of the result code in the slot
    IP_STATIC_TRACE_CONV_REASON,      // entry `slot value` of reason list `other`, "???" outside it
    IP_STATIC_TRACE_CONV_SUM,         // slot plus slot `other`
    IP_STATIC_TRACE_CONV_DIFFERENCE,  // slot minus slot `other`
};

// One choice of a flag: the text for one value.
struct ip_static_trace_choice {
    uint64_t value;
    const char *text;
};

// One conversion of a text. A flag looks at (slot >> shift) & mask (the whole
// slot when mask is 0) and writes the matching choice's text, else `text`
// (which may be empty).
struct ip_static_trace_conv {
    ip_static_trace_conv_kind_td kind;
    uint8_t slot;
    uint8_t other;
    uint8_t shift;
    uint64_t mask;
    const char *text;
    const ip_static_trace_choice *choices;
    uint8_t nchoices;
};

struct ip_static_trace_form {
    const char *text;  // a print format
    const ip_static_trace_conv *convs;
    uint8_t nconvs;
    int8_t when_slot;
    uint64_t when_value;
};

struct ip_static_trace_msg {
    uint32_t number;
    uint64_t id;
    const ip_static_trace_form *forms;
    uint8_t nforms;
};

// The rows, in ascending message number.
extern const ip_static_trace_msg ip_static_trace_catalogue[];
extern const size_t ip_static_trace_catalogue_size;

// The row of a message number, or nullptr.
const ip_static_trace_msg *ip_static_trace_catalogue_find(uint32_t number);
// Entry `value` (from 1) of reason list `list` (1 to 8), "???" outside it.
const char *ip_static_trace_reason_text(uint8_t list, uint64_t value);
