// The trace decoder: turns one record of the route process's trace buffer
// back into its line, from the same catalogue rows the writer took the id
// from.
#include <arpa/inet.h>
#include <inttypes.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include "imc.h"
#include "ip_static_common.h"
#include "ip_static_show.h"
#include "ip_static_trace_catalogue.h"

namespace {

// One conversion of a print format: its text ("%-10lx") and its letter.
struct conv_spec {
    std::string text;
    char letter;
    // Also set for 'z' and 'j'; when false, put_number keeps just the low 32 bits of the slot.
    bool wide;  // an 'l' length: the whole 64-bit slot
};

uint64_t slot_value(const tlog_record_t *rec, unsigned s)
{
    // A slot past the array, or past the count carried in the id, reads as 0, so callers may pass
    // s + i or a row's slot unchecked.
    return s < TLOG_SLOTS && s < TLOG_ID_NSLOTS(rec->id) ? rec->slots[s] : 0;
}

// The address whose words start at slot s: four words in the IPv6 build, the
// first word alone in the IPv4 build. Two buffers used in turn, so that two
// addresses can stand in one line.
const char *address_text(const tlog_record_t *rec, unsigned s)
{
    static char bufs[2][INET6_ADDRSTRLEN];
    static int turn;
    char *buf = bufs[turn];
    // The turn goes 0, 1, 0, so a returned text lasts until the second call after it; put_text
    // copies it into the line at once.
    turn ^= 1;
    ip_static_addr_td a;
    memset(&a, 0, sizeof(a));
#ifdef IP_STATIC_IPV4
    uint32_t w = (uint32_t)slot_value(rec, s);
    // The word is copied as it lies in memory, with no byte swap: on a little-endian host
    // 0x010200c0 gives the bytes c0 00 02 01, printed as 192.0.2.1.
    memcpy(a.bytes, &w, 4);
    if (inet_ntop(AF_INET, a.bytes, buf, sizeof(bufs[0])) == nullptr)
        return "ERROR";
#else
    for (unsigned i = 0; i < 4; i++) {
        uint32_t w = (uint32_t)slot_value(rec, s + i);
        memcpy(a.bytes + 4 * i, &w, 4);
    }
    if (inet_ntop(AF_INET6, a.bytes, buf, sizeof(bufs[0])) == nullptr)
        return "ERROR";
#endif
    return buf;
}

void put_text(std::string &line, const conv_spec &c, const char *text)
{
    char piece[512];
    std::string f = c.text;
    // The argument is a text whatever letter the format had, so the letter becomes 's' while flags
    // and width stay: "%-10lx" turns into "%-10ls", then "%-10s".
    f.back() = 's';
    // Drop a length modifier that a %s never carries.
    for (size_t i = f.size() - 1; i > 0 && (f[i - 1] == 'l' || f[i - 1] == 'h'); i--)
        f.erase(i - 1, 1);
    // A null text prints as empty but still padded to the width; a piece longer than 511
    // characters is cut.
    snprintf(piece, sizeof(piece), f.c_str(), text != nullptr ? text : "");
    line += piece;
}

void put_number(std::string &line, const conv_spec &c, uint64_t v)
{
    char piece[128];
    // A number under %s prints as plain decimal, without the width, because passing it to a real
    // %s would make snprintf read it as a pointer.
    if (c.letter == 's') {
        snprintf(piece, sizeof(piece), "%" PRIu64, v);
        line += piece;
        return;
    }
    // The length is rebuilt to match the 64-bit argument passed below; "%-10x" is cut to "%-10"
    // and gets the PRIx64 suffix.
    std::string f = c.text;
    f.pop_back();
    while (!f.empty() && (f.back() == 'l' || f.back() == 'h'))
        f.pop_back();
    bool is_signed = c.letter == 'd' || c.letter == 'i';
    switch (c.letter) {
    case 'd': case 'i': f += PRId64; break;
    case 'u': f += PRIu64; break;
    case 'x': f += PRIx64; break;
    case 'X': f += PRIX64; break;
    case 'o': f += PRIo64; break;
    case 'c': f += 'c'; break;
    default: f += PRIx64; break;
    }
    if (c.letter == 'c') {
        snprintf(piece, sizeof(piece), f.c_str(), (int)(unsigned char)v);
    } else if (c.wide) {
        if (is_signed)
            snprintf(piece, sizeof(piece), f.c_str(), (int64_t)v);
        else
            snprintf(piece, sizeof(piece), f.c_str(), v);
    } else if (is_signed) {
        // Sign-extends from 32 bits: a slot of 0xffffffff under %d prints -1, not 4294967295.
        snprintf(piece, sizeof(piece), f.c_str(), (int64_t)(int32_t)(uint32_t)v);
    } else {
        snprintf(piece, sizeof(piece), f.c_str(), (uint64_t)(uint32_t)v);
    }
    line += piece;
}

const char *flag_text(const ip_static_trace_conv &cv, uint64_t v)
{
    // A zero mask compares the whole value. With shift 4 and mask 0x3, 0x25 becomes 2 before the
    // choices are searched; the first match wins, and cv.text is the fallback.
    if (cv.mask != 0)
        v = (v >> cv.shift) & cv.mask;
    for (unsigned i = 0; i < cv.nchoices; i++)
        if (cv.choices[i].value == v)
            return cv.choices[i].text;
    return cv.text != nullptr ? cv.text : "";
}

// One conversion given by a row.
void put_conv(std::string &line, const conv_spec &c, const tlog_record_t *rec, const ip_static_trace_conv &cv)
{
    uint64_t v = slot_value(rec, cv.slot);
    switch (cv.kind) {
    case IP_STATIC_TRACE_CONV_SLOT: {
        const char *s = tlog_record_string(rec, cv.slot);
        // A string slot under a numeric letter prints 0 rather than its raw content.
        if (s != nullptr && c.letter == 's')
            put_text(line, c, s);
        else
            put_number(line, c, s != nullptr ? 0 : v);
        return;
    }
    case IP_STATIC_TRACE_CONV_ADDRESS:
        put_text(line, c, address_text(rec, cv.slot));
        return;
    case IP_STATIC_TRACE_CONV_LITERAL:
        put_text(line, c, cv.text);
        return;
    case IP_STATIC_TRACE_CONV_FLAG:
        put_text(line, c, flag_text(cv, v));
        return;
    case IP_STATIC_TRACE_CONV_IFNAME:
        put_text(line, c, interface_name((uint32_t)v, 0));
        return;
    case IP_STATIC_TRACE_CONV_ERRTEXT:
        put_text(line, c, ekko_strerror((ekkono)v));
        return;
    case IP_STATIC_TRACE_CONV_REASON:
        // Here cv.other goes to the reason lookup as it is; for the sum and the difference it is a
        // second slot.
        put_text(line, c, ip_static_trace_reason_text(cv.other, v));
        return;
    case IP_STATIC_TRACE_CONV_SUM:
        put_number(line, c, v + slot_value(rec, cv.other));
        return;
    case IP_STATIC_TRACE_CONV_DIFFERENCE:
        // The subtraction wraps in 64 bits, yet 3 - 5 under %d still prints -2, since put_number
        // sign-extends the low half.
        put_number(line, c, v - slot_value(rec, cv.other));
        return;
    }
}

// Renders a form: its conversions from the row, or the slots in order (an
// address word meeting a %s takes the address that starts there).
std::string render(const tlog_record_t *rec, const ip_static_trace_form &form)
{
    std::string line;
    const char *p = form.text;
    unsigned next_conv = 0;
    unsigned cursor = 0;
    // Bit n is set when slot n is marked as an address and not as a string.
    unsigned addr_words = TLOG_ID_ADDRMASK(rec->id) & ~TLOG_ID_STRMASK(rec->id);
    while (*p != '\0') {
        if (*p != '%') {
            line += *p++;
            continue;
        }
        if (p[1] == '%') {
            line += '%';
            p += 2;
            continue;
        }
        conv_spec c;
        const char *start = p++;
        // The end test must come first, because strchr also finds the terminating zero and the
        // scan would run past the format.
        while (*p != '\0' && strchr("-+ #0123456789.", *p) != nullptr)
            p++;
        c.wide = false;
        while (*p == 'l' || *p == 'h' || *p == 'z' || *p == 'j') {
            if (*p == 'l' || *p == 'z' || *p == 'j')
                c.wide = true;
            p++;
        }
        if (*p == '\0')
            break;
        c.letter = *p++;
        c.text.assign(start, (size_t)(p - start));
        if (form.nconvs > 0) {
            // Conversions beyond those the row gives print nothing.
            if (next_conv < form.nconvs)
                put_conv(line, c, rec, form.convs[next_conv++]);
            continue;
        }
        ip_static_trace_conv cv{};
        cv.slot = (uint8_t)cursor;
        if (c.letter == 's' && cursor < 16 && (addr_words & (1u << cursor)) != 0) {
            cv.kind = IP_STATIC_TRACE_CONV_ADDRESS;
            // An address uses four slots in both builds, though IPv4 reads just the first: in "%s
            // %u" with an address at slot 0, %u takes slot 4.
            cursor += 4;
        } else {
            cv.kind = IP_STATIC_TRACE_CONV_SLOT;
            cursor++;
        }
        put_conv(line, c, rec, cv);
    }
    return line;
}

}  // namespace

// Returns -1 for a null record or an id without a matching row, otherwise 0, even if no form
// applied and the line is empty.
int ip_static_show_trace_decode(const tlog_record_t *rec, void * /*unused*/, char *buf, size_t size)
{
    if (rec == nullptr)
        return -1;
    const ip_static_trace_msg *msg = ip_static_trace_catalogue_find((uint32_t)(rec->id & 0xffffffffu));
    // The lookup uses the low 32 bits, so the whole id is compared before its slot count and masks
    // are relied on.
    if (msg == nullptr || msg->id != rec->id)
        return -1;
    if (buf == nullptr || size == 0)
        return 0;
    buf[0] = '\0';
    for (unsigned i = 0; i < msg->nforms; i++) {
        const ip_static_trace_form &f = msg->forms[i];
        // A negative when_slot applies unconditionally. The first form that fits ends the search,
        // so conditional forms must precede it.
        if (f.when_slot >= 0 && slot_value(rec, (unsigned)f.when_slot) != f.when_value)
            continue;
        // The line goes through "%s" because it may itself contain '%'; it is cut to size - 1
        // characters.
        snprintf(buf, size, "%s", render(rec, f).c_str());
        break;
    }
    return 0;
}
