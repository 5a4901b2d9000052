// The frame of libpolattr (see oraa_shared.h).
//
// Its only state is the catalogue-registration-tried flag: the catalogue is
// registered by the first initialisation of the process, and a failure is
// logged once and not tried again; the initialisation goes on either way.
//
// Registration is one sequence for every family, driven by the family's
// table: attribute, each location of the union, base print (and compare),
// each comparison operator with its locations and argument list, "assign"
// with its locations and list, the built-in retriever with its locations
// and an empty list. The first framework call that fails ends it; its code
// is returned, one text naming it goes into the caller's error buffer, and an
// argument list not yet handed over is freed.
//
// The segmented reader computes marker positions in 64 bits and refuses a
// negative N, so no segment it hands out reaches past the array, whatever
// the markers say.
#include "oraa_shared.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>

namespace {

constexpr uint32_t catalogue_group = ORAA_EKKO_GROUP;
constexpr const char *catalogue_name = "ekkono/libpolattrerr.dll";
constexpr int catalogue_failure_severity = 4;
constexpr const char *version = "1.0";
constexpr const char *builtin = "(built-in)";
constexpr const char *assign = "assign";

std::atomic<bool> catalogue_tried{false};

// The format takes two strings in the order oraa_shared_init_if_needed passes them: the catalogue
// name, then the text for the error code.
const qel_msg_rec_t err_dll_reg = {
    0,
    "Unable to register ekkono dll %s because %s",
    nullptr,
    "ORA_SHARED",
    "ROUTING",
    "ERR_DLL_REG",
    0,   // flags
    4,   // severity
    {},
    0x07090000u,  // group 0x709, record 0
    0,
};

// These four lists end in a null pointer, which is how list_length finds their end; a list without
// it would be read past its last entry.
const char *const default_cmp[] = {"import", "export", nullptr};
const char *const default_set[] = {"export", nullptr};
const char *const default_retr[] = {"import", "export", nullptr};
const char *const default_extra[] = {"import", "export", nullptr};

// A null list counts as empty, so a caller can leave out any list without a special case.
size_t list_length(oraa_locations_t list)
{
    size_t n = 0;
    while (list != nullptr && list[n] != nullptr)
        n++;
    return n;
}

// Compares the text, not the pointers, so equal names from different tables count as one. Only the
// first n slots are read, because the later ones are still null.
bool already_in(const char **merged, size_t n, const char *s)
{
    for (size_t i = 0; i < n; i++)
        if (strcmp(merged[i], s) == 0)
            return true;
    return false;
}

// One registration in progress.
struct registration {
    // Held by reference: the family must outlive the registration, which lives on the stack of
    // register_attribute.
    const oraa::family_spec &family;
    const char *name;
    void *desc;
    void *base_data;
    rpat_fw_t *fw;
    char *err;
    int errlen;
    // Null until rpat_oraa_new fills it in register_all; each later step passes it on, so that
    // call has to come first.
    rpat_oraa_t *attr = nullptr;

    // Writes the one text of the failing call; the code passes through.
    ekkono fail(ekkono rc, const char *format, ...) __attribute__((format(printf, 3, 4)))
    {
        // The caller may pass no buffer. The test for a positive length also keeps a negative
        // errlen from turning into a huge size_t; a text that is too long is cut and still
        // terminated.
        if (err != nullptr && errlen > 0) {
            va_list ap;
            va_start(ap, format);
            vsnprintf(err, static_cast<size_t>(errlen), format, ap);
            va_end(ap);
        }
        return rc;
    }
    // An operator's own data wins; without it the callbacks get the descriptor shared by the whole
    // attribute.
    void *data_of(const oraa::op_spec &op) const { return op.data != nullptr ? op.data : desc; }
};

// Adds one declared argument to a list that stays the caller's, also on failure. The line number
// serves only the error text, where it points to the entry in the family's source.
ekkono add_arg(registration &r, rpat_args_t *list, const oraa::arg_spec &a, int line)
{
    const char *src = r.family.source;
    ekkono rc;
    switch (a.kind) {
    case oraa::arg_kind::single:
        if ((rc = rpat_args_single_add(list, a.type, version)) != 0)
            return r.fail(rc, "rpat_args_single_add: %s:%s at %s@%d", a.type, version, src, line);
        return 0;
    case oraa::arg_kind::infinite:
        if ((rc = rpat_args_infinite_add(list, a.type, version, 0)) != 0)
            return r.fail(rc, "rpat_args_infinite_add: %s:%s (%d ) at %s@%d", a.type, version, 0, src, line);
        return 0;
    case oraa::arg_kind::between_1_and_3:
        // This kind does not read a.type; the call allows from one to three arguments.
        if ((rc = rpat_args_n_add(list, "", "", 1, 3)) != 0)
            return r.fail(rc, "rpat_args_n_add: %s:%s (%d,%d) at %s@%d", "", "", 1, 3, src, line);
        return 0;
    }
    // A kind that matches no case adds nothing and counts as success.
    return 0;
}

// A new argument list holding the declared arguments; on a failure nothing
// is left allocated.
ekkono build_args(registration &r, std::span<const oraa::arg_spec> args, int line, rpat_args_t **out)
{
    *out = nullptr;
    // The list stays local until it is complete, so on any failure the caller's pointer remains
    // null and there is nothing for the caller to free.
    rpat_args_t *list = nullptr;
    ekkono rc = rpat_args_new(&list);
    if (rc != 0)
        return r.fail(rc, "rpat_args_new at %s@%d", r.family.source, line);
    for (const oraa::arg_spec &a : args) {
        if ((rc = add_arg(r, list, a, line)) != 0) {
            rpat_args_free(list);
            return rc;
        }
    }
    *out = list;
    return 0;
}

// Stops at the null slot that oraa_shared_merge_locations leaves after the last name.
ekkono add_locations(registration &r, const char **merged)
{
    for (size_t i = 0; merged[i] != nullptr; i++) {
        ekkono rc = rpat_oraa_add_location(merged[i], r.attr);
        if (rc != 0)
            return r.fail(rc, "rpat_oraa_add_location %s to %s", merged[i], r.name);
    }
    return 0;
}

ekkono add_base_functions(registration &r)
{
    ekkono rc = rpat_oraa_add_base_function_print(r.attr, r.family.base_print, r.base_data);
    if (rc != 0)
        return r.fail(rc, "rpat_oraa_add_base_function_%s", "print");
    // The compare function is optional: a family without one is complete after print.
    if (r.family.base_cmp == nullptr)
        return 0;
    rc = rpat_oraa_add_base_function_cmp(r.attr, r.family.base_cmp, r.base_data);
    if (rc != 0)
        return r.fail(rc, "rpat_oraa_add_base_function_%s", "cmp");
    return 0;
}

ekkono add_cmp_op(registration &r, const oraa::op_spec &op, oraa_locations_t cmp_list)
{
    ekkono rc = rpat_oraa_add_cmp(op.name, r.attr, op.verify, op.construct, op.free_fn, r.data_of(op));
    if (rc != 0)
        return r.fail(rc, "rpat_oraa_add_cmp_function %s to %s", op.name, r.name);
    // An operator's own locations replace the general compare list, they do not add to it. A list
    // that is present but empty therefore gives the operator no locations at all.
    oraa_locations_t locs = op.locations != nullptr ? op.locations : cmp_list;
    for (size_t i = 0; i < list_length(locs); i++) {
        if ((rc = rpat_oraa_add_cmp_location(op.name, r.attr, locs[i])) != 0)
            return r.fail(rc, "rpat_oraa_add_cmp_location %s to %s location %s", op.name, r.name, locs[i]);
    }
    rpat_args_t *list;
    if ((rc = build_args(r, op.args, op.line, &list)) != 0)
        return rc;
    // Ownership changes with this call: after success the list is not touched here again, after
    // failure it is still ours and has to be freed.
    if ((rc = rpat_oraa_add_cmp_args(op.name, r.attr, list)) != 0) {
        rpat_args_free(list);
        return r.fail(rc, "rpat_oraa_add_cmp_args %s on %s", op.name, r.name);
    }
    return 0;
}

// Works like add_cmp_op, but the name is fixed to "assign", the locations come only from set_list,
// and the name, locations and free_fn of the op are not read.
ekkono add_set_op(registration &r, const oraa::op_spec &op, oraa_locations_t set_list)
{
    ekkono rc = rpat_oraa_add_set(assign, r.attr, op.verify, op.construct, nullptr, r.data_of(op));
    if (rc != 0)
        return r.fail(rc, "rpat_oraa_add_set_function %s to %s", assign, r.name);
    for (size_t i = 0; i < list_length(set_list); i++) {
        if ((rc = rpat_oraa_add_set_location(assign, r.attr, set_list[i])) != 0)
            return r.fail(rc, "rpat_oraa_add_set_location %s to %s location %s", assign, r.name, set_list[i]);
    }
    rpat_args_t *list;
    if ((rc = build_args(r, op.args, op.line, &list)) != 0)
        return rc;
    if ((rc = rpat_oraa_add_set_args(assign, r.attr, list)) != 0) {
        rpat_args_free(list);
        return r.fail(rc, "rpat_oraa_add_set_args %s on %s", assign, r.name);
    }
    return 0;
}

ekkono add_retriever(registration &r, const oraa::retriever_spec &spec, oraa_locations_t retr_list)
{
    // The built-in retriever is registered under a null name; the text in builtin appears only in
    // error messages. Its data is the descriptor itself, with no override as for operators.
    ekkono rc = rpat_oraa_add_retriever(nullptr, r.attr, "uint32_t", version, spec.verify, spec.construct, nullptr,
                                        r.desc);
    if (rc != 0)
        return r.fail(rc, "rpat_oraa_add_retriever_function %s to %s", builtin, r.name);
    for (size_t i = 0; i < list_length(retr_list); i++) {
        if ((rc = rpat_oraa_add_retriever_location(nullptr, r.attr, retr_list[i])) != 0)
            return r.fail(rc, "rpat_oraa_add_retriever_location %s to %s location %s", builtin, r.name,
                          retr_list[i]);
    }
    rpat_args_t *list;
    // The empty span makes build_args return a list without arguments, which is still handed over
    // below.
    if ((rc = build_args(r, {}, spec.line, &list)) != 0)
        return rc;
    if ((rc = rpat_oraa_add_retriever_args(nullptr, r.attr, list)) != 0) {
        rpat_args_free(list);
        return r.fail(rc, "rpat_oraa_add_retriever_args %s on %s", builtin, r.name);
    }
    return 0;
}

ekkono register_all(registration &r, const char **merged, const oraa::location_lists &lists)
{
    ekkono rc = rpat_oraa_new(r.name, r.fw, r.family.value_type, version, &r.attr);
    if (rc != 0)
        return r.fail(rc, "rpat_oraa_new:%s", r.name);
    // The chain stops at the first non-zero code, and rc then holds the code of the step that
    // failed.
    if ((rc = add_locations(r, merged)) != 0 || (rc = add_base_functions(r)) != 0)
        return rc;
    for (const oraa::op_spec &op : r.family.cmps)
        if ((rc = add_cmp_op(r, op, lists.cmp)) != 0)
            return rc;
    if (r.family.set != nullptr && (rc = add_set_op(r, *r.family.set, lists.set)) != 0)
        return rc;
    if (r.family.retriever != nullptr && (rc = add_retriever(r, *r.family.retriever, lists.retr)) != 0)
        return rc;
    return 0;
}

// "arg%d:%d" read without the undefined behaviour of scanf on numbers out
// of range: such a marker does not read.
bool read_int(const char **p, int *out)
{
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    long long v = strtoll(*p, &end, 10);
    // No digits, a long long overflow and a value outside 32 bits, such as 2147483648, all fail
    // here. The output and the read position change only on success.
    if (end == *p || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = static_cast<int>(v);
    *p = end;
    return true;
}

// Splits a marker such as "arg0:2" into segment 0 and N 2. Text after the second number is not
// looked at, and a negative N reads successfully, so callers must check the range. On failure
// segment may already be written.
bool read_marker(const char *s, int *segment, int *n)
{
    if (s == nullptr || strncmp(s, "arg", 3) != 0)
        return false;
    const char *p = s + 3;
    if (!read_int(&p, segment) || *p != ':')
        return false;
    p++;
    return read_int(&p, n);
}

// Whether a segment of N arguments behind the marker at `at` lies inside the
// array (computed in 64 bits: N comes from the policy).
bool segment_fits(const ora_shared_sl_td *sl, int32_t at, int n)
{
    // The last argument sits at index at + n, which must be below count. With at 0 and count 4, N
    // 3 fits and N 4 does not.
    return n >= 0 && static_cast<int64_t>(at) + n < static_cast<int64_t>(sl->count);
}

// Call only after segment_fits has accepted the same values; that also keeps these sums within
// range. For a marker at 0 with N 2, current becomes 1 and end 3, one past the last argument and
// thus where the next marker is expected.
void enter_segment(ora_shared_sl_td *sl, int32_t at, int n)
{
    sl->start = at;
    sl->current = at + 1;
    sl->end = at + n + 1;
}

}  // namespace

namespace oraa {

const location_lists default_locations = {default_cmp, default_set, default_retr, default_extra};

ekkono register_attribute(const family_spec &family, const char *name, void *desc, void *base_data, rpat_fw_t *fw,
                          char *err, int errlen, const location_lists &lists)
{
    // Comes before the checks, so that the catalogue is tried even when this call fails.
    oraa_shared_init_if_needed();
    if (name == nullptr)
        return ORAA_CODE(ORAA_ROW_BAD_DATA);
    const char **merged = nullptr;
    ekkono rc = oraa_shared_merge_locations(&merged, lists.cmp, lists.set, lists.retr, lists.extra);
    if (rc != 0)
        return rc;
    registration r{family, name, desc, base_data, fw, err, errlen};
    rc = register_all(r, merged, lists);
    // Frees only the array, on success and failure alike; the names in it still belong to the
    // lists they came from.
    free(merged);
    return rc;
}

// Stores a copy only where nothing is set yet, so the first text offered stays. If the copy cannot
// be allocated, the place remains null.
void offer_text(char **place, const char *text)
{
    if (place != nullptr && *place == nullptr)
        *place = strdup(text);
}

// Takes ownership of text, which must come from malloc and be a different block from the one
// already in place, since that one is freed first. Without a place the text is freed.
void replace_text(char **place, char *text)
{
    if (place == nullptr) {
        free(text);
        return;
    }
    free(*place);
    *place = text;
}

// Returns zeroed values with one extra element: capacity 3 gives four, and zero or a negative
// capacity gives one. The caller frees the array and must expect null when memory runs out.
uint32_t *value_array_new(int capacity)
{
    size_t n = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    return static_cast<uint32_t *>(calloc(n + 1, sizeof(uint32_t)));
}

}  // namespace oraa

extern "C" void oraa_shared_init_if_needed(void)
{
    // The exchange reads and sets the flag in one step, so of several threads just one registers.
    // The others return at once, perhaps before the registration has finished.
    if (catalogue_tried.exchange(true))
        return;
    ekkono rc = ekko_register_dll(catalogue_group, catalogue_name);
    if (rc != 0)
        qel_errmsg(&err_dll_reg, catalogue_failure_severity, catalogue_name, ekko_strerror(rc));
}

extern "C" const qel_msg_rec_t *qel_msg_rec_ora_shared_err_dll_reg_getfn(void)
{
    return &err_dll_reg;
}

// Names keep the order of their first appearance. The default lists hold 2 + 1 + 2 + 2 = 7 entries
// and merge to "import", "export". The caller frees the array but not the strings, and on failure
// gets a null pointer.
extern "C" ekkono oraa_shared_merge_locations(const char ***merged, oraa_locations_t cmp, oraa_locations_t set,
                                              oraa_locations_t retr, oraa_locations_t extra)
{
    *merged = nullptr;
    oraa_locations_t lists[] = {cmp, set, retr, extra};
    size_t total = 0;
    for (oraa_locations_t l : lists)
        total += list_length(l);
    if (total == 0)
        return ORAA_CODE(ORAA_ROW_NO_LOCATION);
    // Sized for the case without duplicates plus one; calloc leaves the unused slots null, and the
    // first of them ends the list.
    auto out = static_cast<const char **>(calloc(total + 1, sizeof(char *)));
    if (out == nullptr)
        return ORAA_CODE(ORAA_ROW_NO_MEMORY);
    size_t n = 0;
    for (oraa_locations_t l : lists)
        for (size_t i = 0; i < list_length(l); i++)
            if (!already_in(out, n, l[i]))
                out[n++] = l[i];
    *merged = out;
    return 0;
}

// The strings are borrowed, not copied, so the array must outlive the reader. Null means either no
// memory or a first marker that ora_shared_sl_reset refuses.
extern "C" ora_shared_sl_td *ora_shared_sl_create(int count, char **strings)
{
    auto sl = static_cast<ora_shared_sl_td *>(calloc(1, sizeof(ora_shared_sl_td)));
    if (sl == nullptr)
        return nullptr;
    sl->count = count;
    sl->strings = strings;
    if (ora_shared_sl_reset(sl) < 0) {
        free(sl);
        return nullptr;
    }
    return sl;
}

extern "C" int ora_shared_sl_reset(ora_shared_sl_td *sl)
{
    int segment, n;
    if (sl == nullptr || sl->count < 1 || sl->strings == nullptr)
        return -1;
    // The first marker must carry segment number 0; ora_shared_sl_segment_next reads later numbers
    // but does not check them. On refusal the position stays as it was.
    if (!read_marker(sl->strings[0], &segment, &n) || segment != 0 || !segment_fits(sl, 0, n))
        return -1;
    enter_segment(sl, 0, n);
    return n;
}

extern "C" int ora_shared_sl_segment_next(ora_shared_sl_td *sl)
{
    int segment, n;
    if (sl == nullptr)
        return -1;
    // The end of the current segment is the index of the next marker. For "arg0:1", "a", "arg1:2",
    // "b", "c" the reset leaves end at 2; this call then returns 2 with current 3 and end 5, and
    // the next one returns -1 because 5 reaches count. A failed call leaves the reader in its
    // segment.
    int32_t at = sl->end;
    if (at >= sl->count || !read_marker(sl->strings[at], &segment, &n) || !segment_fits(sl, at, n))
        return -1;
    enter_segment(sl, at, n);
    return n;
}

// Goes back to the first argument of the current segment by reading its marker again; start and
// end do not change.
extern "C" int ora_shared_sl_segment_reset(ora_shared_sl_td *sl)
{
    int segment, n;
    if (sl == nullptr || !read_marker(sl->strings[sl->start], &segment, &n) || n == -1)
        return -1;
    if (static_cast<int64_t>(sl->start) + n >= sl->count)
        return -1;
    // A negative N other than -1 is handed back as it stands, without moving the position.
    if (n < 0)
        return n;
    sl->current = sl->start + 1;
    return n;
}

// Null means that the segment is used up, not that the array has ended. The string returned still
// belongs to the caller's array.
extern "C" char *ora_shared_sl_argument(ora_shared_sl_td *sl)
{
    if (sl == nullptr || sl->current >= sl->end)
        return nullptr;
    return sl->strings[sl->current];
}

extern "C" char *ora_shared_sl_argument_next(ora_shared_sl_td *sl)
{
    if (sl == nullptr)
        return nullptr;
    // Steps first and then reads, so the first argument has to be fetched with
    // ora_shared_sl_argument. The step stops at end, and further calls keep returning null.
    if (sl->current < sl->end)
        sl->current++;
    return ora_shared_sl_argument(sl);
}

extern "C" int ora_shared_sl_argument_index(ora_shared_sl_td *sl)
{
    // Counts from 0 behind the marker: start 2 and current 3 give 0. Once the segment is used up
    // the result equals N.
    return sl != nullptr ? sl->current - sl->start - 1 : -1;
}

extern "C" void ora_shared_sl_destroy(ora_shared_sl_td *sl)
{
    // Releases only the reader; the string array remains with whoever passed it in. Null is
    // accepted.
    free(sl);
}
