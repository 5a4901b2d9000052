// Trace records of the route process.
//
// The writer lays the arguments over the slots of the message's id, so the
// record matches the id whatever the caller passed, then hands the slots to
// the trace buffer. Strings given to the buffer are copied there, so texts
// made here for a record (an address or number in a string slot) live only
// for the call.
#include "ip_static_trace.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "ip_static_addr_text.h"
#include "ip_static_trace_catalogue.h"

tlog_t *ip_static_tlog;

namespace {

uint64_t ip_static_trace_unknown;
uint64_t ip_static_trace_mismatched;

// The four address-word slots of an address, in the order it is stored.
void ip_static_trace_put_address(const ip_static_addr_td *addr, uint64_t *slots, unsigned from, unsigned n)
{
    uint32_t words[4] = {0, 0, 0, 0};
    if (addr != nullptr)
        memcpy(words, addr->bytes, sizeof(addr->bytes));
    for (unsigned w = 0; w < 4 && from + w < n; w++)
        slots[from + w] = words[w];
}

// Text for a string slot that was given an address or a number.
void ip_static_trace_put_text(const ip_static_trace_arg &a, char *buf, size_t size)
{
    if (a.kind == ip_static_trace_arg::INTEGER) {
        snprintf(buf, size, "%" PRIx64, a.value);
    } else if (a.addr == nullptr || size < IP_STATIC_ADDR_TEXT_SIZE) {
        snprintf(buf, size, "ERROR");
    } else {
        ip_static_addr_text(a.addr, buf);
    }
}

}  // namespace

uint64_t ip_static_trace_unknown_count(void)
{
    return ip_static_trace_unknown;
}

uint64_t ip_static_trace_mismatch_count(void)
{
    return ip_static_trace_mismatched;
}

void (*ip_static_trace_observer)(uint32_t msgno, const ip_static_trace_arg *args, size_t count);

void ip_static_trace_write(uint32_t msgno, const ip_static_trace_arg *args, size_t count)
{
    if (ip_static_trace_observer != nullptr)
        ip_static_trace_observer(msgno, args, count);
    const ip_static_trace_msg *msg = ip_static_trace_catalogue_find(msgno);
    if (msg == nullptr) {
        ip_static_trace_unknown++;
        return;
    }
    uint64_t id = msg->id;
    unsigned n = TLOG_ID_NSLOTS(id) < TLOG_SLOTS ? TLOG_ID_NSLOTS(id) : TLOG_SLOTS;
    unsigned strmask = TLOG_ID_STRMASK(id);
    unsigned addrmask = TLOG_ID_ADDRMASK(id) & ~strmask;
    uint64_t slots[TLOG_SLOTS] = {};
    char texts[TLOG_SLOTS][64];
    for (unsigned s = 0; s < n; s++)
        if (strmask & (1u << s))
            slots[s] = (uintptr_t)"";

    size_t ai = 0;
    for (unsigned s = 0; s < n && ai < count; ai++) {
        const ip_static_trace_arg &a = args[ai];
        unsigned bit = 1u << s;
        if (strmask & bit) {
            if (a.kind == ip_static_trace_arg::TEXT) {
                slots[s] = (uintptr_t)(a.text != nullptr ? a.text : "");
            } else {
                ip_static_trace_put_text(a, texts[s], sizeof(texts[s]));
                slots[s] = (uintptr_t)texts[s];
            }
            s++;
        } else if (a.kind == ip_static_trace_arg::ADDRESS && (addrmask & bit)) {
            ip_static_trace_put_address(a.addr, slots, s, n);
            s += 4;
        } else {
            if (a.kind != ip_static_trace_arg::INTEGER)
                ip_static_trace_mismatched++;
            slots[s] = a.kind == ip_static_trace_arg::INTEGER ? a.value : 0;
            s++;
        }
    }
    tlog_write_slots(ip_static_tlog, id, slots, n);
}
