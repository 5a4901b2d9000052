// The attribute library's frame as the framework records it: what each
// family registers and in which order, what a failing framework call leaves
// behind, the catalogue and its one registration per process, and the
// reader of segmented parameter lists.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <regex>

#include "oraa_shared.h"
#include "policy_fixture.h"
#include "qel_errmsg.h"
#include "sr_paths.h"

namespace {

using namespace policy_test;

// These lists overlap on purpose: "export" stands in the comparison, set and extra lists, and
// "inbound" in the extra list alone. Taken in the order comparison, set, retriever, extra, they
// hold six names of which three differ, so their union is import, export, inbound.
const char *const cmp_import_export[] = {"import", "export", nullptr};
const char *const set_export[] = {"export", nullptr};
const char *const retr_import[] = {"import", nullptr};
const char *const extra_inbound[] = {"export", "inbound", nullptr};
// Holds nothing but the terminator. A list like this and a null list pointer both count as giving
// no location.
const char *const empty_list[] = {nullptr};

char *client_print(void *, const void *, void *)
{
    return strdup("client");
}
char *flag_print(void *, const void *, const shared_oraa_flag64_desc_td *)
{
    return strdup("flags");
}
// The output pointer may be null when the caller wants the code alone, so it is tested before the
// write. Registration does not depend on the value written.
ekkono client_convert(const char *, void *, int, uint32_t *value)
{
    if (value != nullptr)
        *value = 1;
    return 0;
}
ekkono flag_convert(const char *, void *, uint64_t *mask, void *)
{
    if (mask != nullptr)
        *mask = 1;
    return 0;
}

// The entry with a null name ends the table, so a new keyword must go in front of it.
const shared_oraa_enum_keyword_td keywords[] = {{1, "static"}, {0, nullptr}};

// One descriptor of every family, and its registration with given lists.
struct families {
    shared_oraa_uint8_desc_td u8{"tos", 0, 0, 0};
    shared_oraa_uint16_desc_td u16{"weight", 0, 0, 0};
    shared_oraa_uint32_desc_td u32{"med", 0, 0, 0};
    shared_oraa_enum_desc_td en{"protocol", 0, keywords};
    shared_oraa_bitmasked_desc_td bm{"tag", nullptr, client_print, client_convert, 0, 1, 1};
    shared_oraa_flag64_desc_td f64{"flags", nullptr, flag_print, flag_convert, 0, 0};
};

// One row per family. The lambda hides the differing descriptor types behind one signature, and
// the remaining members say what the framework should have recorded afterwards. The order of cmps
// matters, as it is compared with the recorded operators element by element.
struct family_case {
    const char *name;
    ekkono (*init)(families &, rpat_fw_t *, char *, const oraa::location_lists &);
    std::vector<std::string> cmps;
    bool base_cmp;
    bool set;
    bool retriever;
};

const family_case family_cases[] = {
    {"tos",
     [](families &f, rpat_fw_t *fw, char *err, const oraa::location_lists &l) {
         // The length is written out because err is a plain pointer inside the lambda, where
         // sizeof would give the size of the pointer. It must not exceed the fixture's buffer.
         return shared_oraa_uint8_base_init_v2(fw, err, 256, &f.u8, l.cmp, l.set, l.retr, l.extra);
     },
     {"exact-match", "le", "ge"}, true, true, true},
    {"weight",
     [](families &f, rpat_fw_t *fw, char *err, const oraa::location_lists &l) {
         return shared_oraa_uint16_base_init_v2(fw, err, 256, &f.u16, l.cmp, l.set, l.retr, l.extra);
     },
     {"exact-match", "le", "ge"}, true, true, true},
    {"med",
     [](families &f, rpat_fw_t *fw, char *err, const oraa::location_lists &l) {
         // This row has "matches-any" between "exact-match" and "le", which puts "le" and "ge" at
         // positions 2 and 3 instead of 1 and 2.
         return shared_oraa_uint32_base_init_v2(fw, err, 256, &f.u32, l.cmp, l.set, l.retr, l.extra);
     },
     {"exact-match", "matches-any", "le", "ge"}, true, true, true},
    {"protocol",
     [](families &f, rpat_fw_t *fw, char *err, const oraa::location_lists &l) {
         return shared_oraa_enum_base_init_v2(fw, err, 256, &f.en, l.cmp, l.set, l.retr, l.extra);
     },
     {"exact-match"}, true, true, true},
    {"tag",
     [](families &f, rpat_fw_t *fw, char *err, const oraa::location_lists &l) {
         return shared_oraa_bitmasked_base_init_v2(fw, err, 256, &f.bm, l.cmp, l.set, l.retr, l.extra);
     },
     {"exact-match", "matches-any"}, true, true, true},
    {"flags",
     [](families &f, rpat_fw_t *fw, char *err, const oraa::location_lists &l) {
         // The flags take the same four lists but record no comparison operator, no base
         // comparison and no retriever. The comparison and retriever locations still count towards
         // the attribute's own locations.
         return shared_oraa_flag64_base_init_v2(fw, err, 256, &f.f64, l.cmp, l.set, l.retr, l.extra);
     },
     {}, false, true, false},
};

using strings = std::vector<std::string>;

strings names_of(const std::vector<rpat::op_record> &ops)
{
    strings out;
    for (const auto &op : ops)
        out.push_back(op.name);
    return out;
}

// Counts over the whole call log, so the result covers everything since the last rpat_calls_reset.
// Each comparison adds 0 or 1.
size_t calls_of(rpat_call_t kind)
{
    size_t n = 0;
    for (size_t i = 0; i < rpat_calls_count(); i++)
        n += rpat_calls_kind(i) == kind;
    return n;
}

using FrameTest = PolicyTest;

// Every family: the union of locations in order with "export" once, the
// operators in the family's order at the comparison locations only, "assign"
// at the set locations, the retriever at its own, and a location named only
// by the extra list offering nothing.
TEST_F(FrameTest, EachFamilyRegistersItsTableAtTheLocationsItWasGiven)
{
    const oraa::location_lists lists = {cmp_import_export, set_export, retr_import, extra_inbound};
    for (const family_case &fc : family_cases) {
        SCOPED_TRACE(fc.name);
        families f;
        // The framework is shared by all rows while the log is cleared for each, so the count of
        // three added locations below belongs to this family alone.
        rpat_calls_reset();
        ASSERT_EQ(fc.init(f, fw, err, lists), 0u) << err;
        const rpat::attribute_record &a = attr(fc.name);
        EXPECT_EQ(a.locations, (strings{"import", "export", "inbound"}));
        EXPECT_EQ(calls_of(RPAT_CALL_ADD_LOCATION), 3u);
        EXPECT_EQ(a.value_type, "uint32_t");
        EXPECT_EQ(a.version, "1.0");
        EXPECT_NE(a.base_print, nullptr);
        EXPECT_EQ(a.base_cmp != nullptr, fc.base_cmp);
        EXPECT_EQ(names_of(a.cmps), fc.cmps);
        for (const rpat::op_record &op : a.cmps) {
            EXPECT_EQ(op.locations, (strings{"import", "export"})) << op.name;
            EXPECT_TRUE(op.has_args) << op.name;
        }
        // Every row expects a setter, so a size of 1 is asserted before sets[0] is read.
        ASSERT_EQ(a.sets.size(), fc.set ? 1u : 0u);
        EXPECT_EQ(a.sets[0].name, "assign");
        EXPECT_EQ(a.sets[0].locations, strings{"export"});
        EXPECT_EQ(a.sets[0].free_fn, nullptr);
        // The last two numbers are the bounds of the argument count: 1 and 1 ask for exactly one
        // value.
        EXPECT_EQ(a.sets[0].args, (std::vector<rpat::arg_decl>{{"uint32_t", "1.0", 1, 1}}));
        ASSERT_EQ(a.retrievers.size(), fc.retriever ? 1u : 0u);
        if (fc.retriever) {
            EXPECT_EQ(a.retrievers[0].locations, strings{"import"});
            EXPECT_EQ(a.retrievers[0].value_type, "uint32_t");
            // An argument list was handed over and it is empty, which is recorded differently from
            // handing over no list. A retriever is thereby declared to take no arguments.
            EXPECT_TRUE(a.retrievers[0].has_args);
            EXPECT_TRUE(a.retrievers[0].args.empty());
        }
        // The flags have no comparison operator to look up. The other families all offer
        // "exact-match", so its absence at "inbound" shows that the location was added to the
        // attribute but not to the operator.
        if (!fc.cmps.empty()) {
            EXPECT_EQ(verify(fc.name, RPAT_OP_CMP, "exact-match", {"1"}, "inbound").code, RPAT_ERR_NOT_FOUND);
        }
    }
}

// The 32-bit family in detail: callbacks, data and argument declarations.
TEST_F(FrameTest, IntegerOperatorsCarryTheirCallbacksAndDeclarations)
{
    shared_oraa_uint32_desc_td med{"med", 2, 0, 0};
    ASSERT_EQ(shared_oraa_uint32_base_init(fw, err, sizeof(err), &med), 0u);
    // The init writes to the descriptor: a maximum given as 0 comes back as the largest 32-bit
    // value. The descriptor therefore cannot be const.
    EXPECT_EQ(med.maximum, UINT32_MAX);
    const rpat::attribute_record &a = attr("med");
    EXPECT_EQ(a.locations, (strings{"import", "export"}));
    EXPECT_EQ(a.base_print, shared_oraa_uint32_base_print);
    // The framework keeps the descriptor's address as callback data, here and for the operators
    // below, so a descriptor must live as long as its callbacks can run.
    EXPECT_EQ(a.base_print_data, &med);
    EXPECT_EQ(a.base_cmp, shared_oraa_uint32_base_cmp);
    ASSERT_EQ(a.cmps.size(), 4u);
    // Positions follow the registration order: exact-match 0, matches-any 1, le 2, ge 3.
    const rpat::op_record &any = a.cmps[1];
    EXPECT_EQ(any.verify, shared_oraa_uint32_match_any_veri);
    EXPECT_EQ(any.construct, shared_oraa_uint32_match_any_cons);
    EXPECT_EQ(any.free_fn, shared_oraa_uint32_match_any_free);
    // A minimum of 0 and a maximum of -1 declare a list with no upper bound, in contrast to the 1
    // and 1 of "assign".
    EXPECT_EQ(any.args, (std::vector<rpat::arg_decl>{{"uint32_t", "1.0", 0, -1}}));
    EXPECT_EQ(a.cmps[3].construct, shared_oraa_uint32_ge_cons);
    // "ge" registers no free function, whereas "matches-any" above has one of its own.
    EXPECT_EQ(a.cmps[3].free_fn, nullptr);
    EXPECT_EQ(a.cmps[3].data, &med);
    EXPECT_EQ(a.sets[0].construct, shared_oraa_uint32_set_assign_cons);
    EXPECT_EQ(a.retrievers[0].verify, shared_oraa_uint32_retr_veri);
    EXPECT_EQ(a.retrievers[0].data, &med);
}

TEST_F(FrameTest, FourEmptyLocationListsRegisterNothing)
{
    const oraa_locations_t none[] = {nullptr, empty_list};
    for (oraa_locations_t list : none) {
        families f;
        // The marker text shows that this refusal leaves the error buffer alone. With the empty
        // call log and the empty list of names it proves that the locations are checked before the
        // framework is touched.
        strcpy(err, "untouched");
        rpat_calls_reset();
        EXPECT_EQ(shared_oraa_uint32_base_init_v2(fw, err, sizeof(err), &f.u32, list, list, list, list), code(14));
        EXPECT_STREQ(err, "untouched");
        EXPECT_EQ(rpat_calls_count(), 0u);
        EXPECT_TRUE(rpat::attribute_names(fw).empty());
    }
}

TEST(FrameMerge, UnionKeepsListOrderAndEachStringOnce)
{
    const char **merged = nullptr;
    // The null third list is skipped and does not end the union, so "inbound" from the fourth list
    // still arrives.
    ASSERT_EQ(oraa_shared_merge_locations(&merged, cmp_import_export, set_export, nullptr, extra_inbound), 0u);
    strings got;
    for (size_t i = 0; merged[i] != nullptr; i++)
        got.push_back(merged[i]);
    EXPECT_EQ(got, (strings{"import", "export", "inbound"}));
    // The array is ended by a null entry and belongs to the caller, who releases it with free.
    free(merged);
    // merged still holds the address just freed, so the null expected afterwards shows that a
    // failing merge clears its output and leaves no stale pointer behind.
    EXPECT_EQ(oraa_shared_merge_locations(&merged, nullptr, empty_list, nullptr, empty_list), code(14));
    EXPECT_EQ(merged, nullptr);
}

// A test family over the frame alone, for the one argument call that no
// family of this library makes yet: between 1 and 3 untyped arguments.
ekkono any_verify(int, char **, void *, char **)
{
    return 0;
}
ekkono any_construct(int, char **, void **, void *, rpat_instance_t **)
{
    return 0;
}
const oraa::arg_spec one_to_three[] = {{oraa::arg_kind::between_1_and_3, ""}};
// The 77 is the line that the error text reports for this operator, as in "tests/frame@77" in the
// last row of failure_cases.
const oraa::op_spec is_op[] = {{"is", any_verify, any_construct, nullptr, one_to_three, 77}};
// With no base comparison, setter or retriever, the arguments of "is" are the first ones declared,
// so a skip of 0 reaches the wanted call.
const oraa::family_spec test_family = {"tests/frame", nullptr, client_print, nullptr, is_op, nullptr, nullptr};

struct failure_case {
    rpat_call_t call;
    // Calls of this kind that succeed before the failing one. ADD_LOCATION with 1 lets "import"
    // pass and fails on "export"; ADD_CMP_ARGS with 3 passes exact-match, matches-any and le and
    // fails on ge.
    unsigned skip;
    const char *text;  // the error buffer; "@N" stands for the registering line
    // False when ARGS_NEW itself fails, as no list exists yet. True for a failure while filling
    // the list or while handing it over, because the framework takes ownership only when the
    // handover succeeds.
    bool frees_list;   // a list was made and not handed over
};

const failure_case failure_cases[] = {
    {RPAT_CALL_ORAA_NEW, 0, "rpat_oraa_new:med", false},
    {RPAT_CALL_ADD_LOCATION, 1, "rpat_oraa_add_location export to med", false},
    {RPAT_CALL_ADD_BASE_PRINT, 0, "rpat_oraa_add_base_function_print", false},
    {RPAT_CALL_ADD_BASE_CMP, 0, "rpat_oraa_add_base_function_cmp", false},
    {RPAT_CALL_ADD_CMP, 1, "rpat_oraa_add_cmp_function matches-any to med", false},
    {RPAT_CALL_ADD_CMP_LOCATION, 1, "rpat_oraa_add_cmp_location exact-match to med location export", false},
    {RPAT_CALL_ARGS_NEW, 0, "rpat_args_new at policy/ora_shared/lib/src/oraa_uint32@N", false},
    {RPAT_CALL_ARGS_SINGLE_ADD, 0, "rpat_args_single_add: uint32_t:1.0 at policy/ora_shared/lib/src/oraa_uint32@N",
     true},
    {RPAT_CALL_ARGS_INFINITE_ADD, 0,
     "rpat_args_infinite_add: uint32_t:1.0 (0 ) at policy/ora_shared/lib/src/oraa_uint32@N", true},
    {RPAT_CALL_ADD_CMP_ARGS, 3, "rpat_oraa_add_cmp_args ge on med", true},
    {RPAT_CALL_ADD_SET, 0, "rpat_oraa_add_set_function assign to med", false},
    {RPAT_CALL_ADD_SET_LOCATION, 0, "rpat_oraa_add_set_location assign to med location export", false},
    {RPAT_CALL_ADD_SET_ARGS, 0, "rpat_oraa_add_set_args assign on med", true},
    {RPAT_CALL_ADD_RETRIEVER, 0, "rpat_oraa_add_retriever_function (built-in) to med", false},
    {RPAT_CALL_ADD_RETRIEVER_LOCATION, 1, "rpat_oraa_add_retriever_location (built-in) to med location export",
     false},
    {RPAT_CALL_ADD_RETRIEVER_ARGS, 0, "rpat_oraa_add_retriever_args (built-in) on med", true},
    {RPAT_CALL_ARGS_N_ADD, 0, "rpat_args_n_add: : (1,3) at tests/frame@77", true},
};

// Turns an expected text into a pattern in which "@N" matches any line number and every other
// character matches itself. For example "(0 ) at x@N" becomes "\(0 \) at x@[0-9]+".
std::regex text_pattern(const char *text)
{
    std::string p;
    for (const char *c = text; *c != '\0'; c++) {
        // Looking one character ahead stays inside the string, since at the last character it
        // reads the terminator.
        if (c[0] == '@' && c[1] == 'N') {
            p += "@[0-9]+";
            // Steps over the "N"; the loop's own increment steps over the "@".
            c++;
        } else {
            // Without the escape the dot in "1.0" would match any character and the parentheses
            // would form a group. The loop condition keeps the terminator out of here, which
            // strchr would report as found.
            if (strchr(".()[]+*?^$\\|{}", *c) != nullptr)
                p += '\\';
            p += *c;
        }
    }
    return std::regex(p);
}

// The first failing call ends the registration: its code, one text naming
// it, no later framework call, and a list not handed over freed once.
TEST_F(FrameTest, FirstFailingCallEndsTheRegistration)
{
    constexpr ekkono injected = 0x4000ABCDu;
    for (const failure_case &fc : failure_cases) {
        SCOPED_TRACE(rpat_call_name(fc.call));
        // Each row starts from a new framework, so "med" is not already there from the row before.
        // The log is cleared only after the framework is made and then holds nothing but the
        // registration's calls.
        rpat_fw_free(fw);
        ASSERT_EQ(rpat_fw_new(&fw), 0u);
        rpat_calls_reset();
        rpat_fail_call(fc.call, fc.skip, injected);
        // Clears the text of the previous row, which could otherwise be taken for this one's.
        memset(err, 0, sizeof(err));
        shared_oraa_uint32_desc_td med{"med", 0, 0, 0};
        ekkono rc = fc.call == RPAT_CALL_ARGS_N_ADD
                        ? oraa::register_attribute(test_family, "track", nullptr, nullptr, fw, err, sizeof(err),
                                                   oraa::default_locations)
                        : shared_oraa_uint32_base_init(fw, err, sizeof(err), &med);
        EXPECT_EQ(rc, injected);
        // regex_match has to cover the whole buffer, so text added before or after the expected
        // message fails as well.
        EXPECT_TRUE(std::regex_match(err, text_pattern(fc.text))) << "error text: " << err;
        // The call count serves as "not found". Once an index is stored, failed differs from the
        // count and the second condition keeps the first hit: with 9 calls and failures at 4 and 6
        // it stays 4.
        size_t failed = rpat_calls_count();
        for (size_t i = 0; i < rpat_calls_count(); i++)
            if (rpat_calls_result(i) == injected && failed == rpat_calls_count())
                failed = i;
        ASSERT_LT(failed, rpat_calls_count());
        EXPECT_EQ(rpat_calls_kind(failed), fc.call);
        // Releasing an argument list is the one kind of call allowed after the failure.
        for (size_t i = failed + 1; i < rpat_calls_count(); i++)
            EXPECT_EQ(rpat_calls_kind(i), RPAT_CALL_ARGS_FREE) << "a later call: " << rpat_call_name(rpat_calls_kind(i));
        // Counted over the whole registration, so this also shows that lists handed over earlier
        // were not freed by the library.
        EXPECT_EQ(calls_of(RPAT_CALL_ARGS_FREE), fc.frees_list ? 1u : 0u);
        // In the row that fails on ge, three lists have already been handed over and the count
        // must still be 0, so it covers only lists still in the library's hands.
        EXPECT_EQ(rpat_args_live(), 0u);
    }
}

// A short buffer gets the text cut to its length.
TEST_F(FrameTest, ErrorTextIsBoundedByTheGivenLength)
{
    // An injected code of 0 makes the call return RPAT_ERR_INJECTED, not success.
    rpat_fail_call(RPAT_CALL_ORAA_NEW, 0, 0);
    char small[8];
    memset(small, 'x', sizeof(small));
    shared_oraa_uint32_desc_td med{"med", 0, 0, 0};
    // The stated length of 6 is less than the 8 bytes of the array. Five characters of
    // "rpat_oraa_new:med" and the terminator fit, and small[6] must keep its 'x'.
    EXPECT_EQ(shared_oraa_uint32_base_init(fw, small, 6, &med), RPAT_ERR_INJECTED);
    EXPECT_STREQ(small, "rpat_");
    EXPECT_EQ(small[6], 'x');
}

// ---- the catalogue ----

const char *const catalogue_rows[] = {
    "Success",
    "The given address family is not supported by the shared ora library",
    "The data context was NULL in shared_oraa_ipv4_base_init",
    "PENG engine passed invalid data to callback",
    "Incorrect number of parameters from front end",
    "No constructor strings where found",
    "The constructor string did not contain valid information",
    "PENG engine failed to pass in built parameters",
    "Part of the address specification was the wrong size",
    "Parameter value is greater than maximum specified value",
    "Parameter value is smaller than minimum specified value",
    "Low memory condition",
    "Retrievers are not implemented for this item",
    "Variables are not implemented for this item",
    "At least one location string must exist for init",
    "Bits set in prefix outside of the prefix mask",
    "Prefix not available with client",
    "Failed to add/retrieve information from prefix tree",
    "Unsupported operand argument received",
    "Attribute value not present",
};

TEST(PolattrCatalogue, ExportsItsHeaderAndRows)
{
    std::string file = sr_root_path("/pkg/lib/ekkono/libpolattrerr.dll");
    // RTLD_NOW makes an unresolved symbol fail here and not at a later use, and RTLD_LOCAL keeps
    // the library's symbols out of other lookups.
    void *lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto data = static_cast<const ekko_data_t *>(dlsym(lib, "ekko_data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->version, 2u);
    EXPECT_STREQ(data->component, "ora_shared");
    EXPECT_EQ(data->group, 1801u);
    EXPECT_EQ(data->rows, 20u);
    EXPECT_EQ(data->fixed1, 1u);
    EXPECT_EQ(data->fixed2, 0u);
    EXPECT_EQ(data->reserved, 0u);
    for (uint32_t i = 0; i < 20; i++) {
        // Each row carries its own index, which has to agree with its position in the table.
        EXPECT_EQ(data->table[i].index, i);
        EXPECT_STREQ(data->table[i].text, catalogue_rows[i]) << "row " << i;
    }
    // data and its texts lie inside the library, so it is closed only after the last check.
    dlclose(lib);
}

TEST_F(FrameTest, AfterAnInitTheRegistryAnswersEveryRow)
{
    shared_oraa_uint8_desc_td tos{"tos", 0, 0, 0};
    // It is the init that registers the catalogue, so the texts are looked up only after it.
    ASSERT_EQ(shared_oraa_uint8_base_init(fw, err, sizeof(err), &tos), 0u);
    // Neighbouring rows are 0x200 apart: row 6 adds 0xC00 to 0x43848000, and row 11 adds 0x1600,
    // which gives 0x43849600.
    EXPECT_EQ(code(6), 0x43848C00u);
    EXPECT_EQ(code(11), 0x43849600u);
    for (uint32_t i = 1; i < 20; i++)
        EXPECT_STREQ(ekko_strerror(code(i)), catalogue_rows[i]) << "row " << i;
}

// Points SR_ROOT at a new empty directory, where the catalogue library cannot be found, and
// collects the messages logged as a result.
struct CatalogueFailureTest : PolicyTest {
    std::vector<std::string> logged;
    // mkdtemp replaces the X characters in place, so this is a writable array and not a pointer to
    // a literal.
    char root[64] = "/tmp/polattr-root-XXXXXX";

    // The sink is a plain function pointer, so the fixture comes back through ctx. Each entry has
    // the form "mnemonic/severity: text".
    static void capture(const qel_msg_rec_t *rec, int severity, const char *text, void *ctx)
    {
        static_cast<CatalogueFailureTest *>(ctx)->logged.push_back(std::string(rec->mnemonic) + "/" +
                                                                   std::to_string(severity) + ": " + text);
    }
    void SetUp() override
    {
        PolicyTest::SetUp();
        ASSERT_NE(mkdtemp(root), nullptr);
        // The variable is set before the path reset, so paths worked out afterwards start from the
        // empty directory.
        setenv("SR_ROOT", root, 1);
        sr_paths_reset();
        qel_errmsg_set_sink(capture, this);
    }
    void TearDown() override
    {
        // The sink holds a pointer to this fixture and is removed before the fixture goes away.
        // rmdir works because nothing is created in the directory.
        qel_errmsg_set_sink(nullptr, nullptr);
        rmdir(root);
        PolicyTest::TearDown();
    }
};

// A catalogue that cannot be registered is logged once per process and
// fails no initialisation.
TEST_F(CatalogueFailureTest, LoggedOnceAndTheInitialisationsGoOn)
{
    families f;
    EXPECT_EQ(shared_oraa_uint8_base_init(fw, err, sizeof(err), &f.u8), 0u);
    EXPECT_EQ(shared_oraa_uint32_base_init(fw, err, sizeof(err), &f.u32), 0u);
    // Comparing the whole vector also checks the count: two initialisations, one message. The
    // reason at its end is the system's text for a missing file.
    EXPECT_EQ(logged, std::vector<std::string>{"ERR_DLL_REG/4: Unable to register ekkono dll "
                                               "ekkono/libpolattrerr.dll because No such file or directory"});
    EXPECT_EQ(rpat::attribute_names(fw), (strings{"tos", "med"}));
}

TEST(PolattrMessage, RecordFields)
{
    const qel_msg_rec_t *rec = qel_msg_rec_ora_shared_err_dll_reg_getfn();
    // The first %s takes the library's path and the second the reason, as the logged message in
    // the test above shows.
    EXPECT_STREQ(rec->format, "Unable to register ekkono dll %s because %s");
    EXPECT_EQ(rec->limit, nullptr);
    EXPECT_STREQ(rec->facility, "ORA_SHARED");
    EXPECT_STREQ(rec->category, "ROUTING");
    EXPECT_STREQ(rec->mnemonic, "ERR_DLL_REG");
    EXPECT_EQ(rec->severity, 4);
    EXPECT_EQ(rec->flags, 0);
    EXPECT_EQ(rec->msg_id, 0x07090000u);
}

// ---- the segmented reader ----

struct reader {
    // storage owns the texts and strings points into them, so the pointers are taken only once
    // storage is complete. A copied reader would still point into the texts of its source.
    std::vector<std::string> storage;
    std::vector<char *> strings;
    explicit reader(std::initializer_list<const char *> list) : storage(list.begin(), list.end())
    {
        for (auto &s : storage)
            strings.push_back(s.data());
    }
    ora_shared_sl_td *create() { return ora_shared_sl_create(static_cast<int>(strings.size()), strings.data()); }
};

// Collects from where the walk stands to the end of the current segment and leaves it there, so a
// second call needs a segment move or reset first.
strings arguments(ora_shared_sl_td *sl)
{
    strings out;
    for (char *a = ora_shared_sl_argument(sl); a != nullptr; a = ora_shared_sl_argument_next(sl))
        out.push_back(a);
    return out;
}

TEST(SegmentedReader, WalksSegmentsAndTheirArguments)
{
    // A marker "argI:N" opens a segment and is followed by its N strings. This list has three
    // segments, with two, no and one argument.
    reader r{"arg0:2", "a", "b", "arg1:0", "arg2:1", "c"};
    ora_shared_sl_td *sl = r.create();
    ASSERT_NE(sl, nullptr);
    EXPECT_EQ(ora_shared_sl_reset(sl), 2);
    EXPECT_EQ(ora_shared_sl_argument_index(sl), 0);
    EXPECT_EQ(arguments(sl), (strings{"a", "b"}));
    // Asking again at the end still gives null and does not run on into the marker "arg1:0".
    EXPECT_EQ(ora_shared_sl_argument_next(sl), nullptr);
    // An empty segment answers 0 and has a null first argument. Only -1 means that no segment is
    // left, so a loop must not stop at 0.
    EXPECT_EQ(ora_shared_sl_segment_next(sl), 0);
    EXPECT_EQ(ora_shared_sl_argument(sl), nullptr);
    EXPECT_EQ(ora_shared_sl_segment_next(sl), 1);
    EXPECT_EQ(arguments(sl), strings{"c"});
    // Answers the segment's count again and moves back to its first argument, which is why "c" can
    // be read a second time.
    EXPECT_EQ(ora_shared_sl_segment_reset(sl), 1);
    EXPECT_STREQ(ora_shared_sl_argument(sl), "c");
    EXPECT_EQ(ora_shared_sl_segment_next(sl), -1);
    ora_shared_sl_destroy(sl);
    ora_shared_sl_destroy(nullptr);
}

// Markers that do not describe a segment inside the array are refused, and
// none is read in arithmetic that can overflow.
TEST(SegmentedReader, RefusesMarkersThatDoNotFit)
{
    // The first marker is checked on creation: it needs index 0 and a count that fits the strings
    // after it. Later markers are checked when the walk reaches them, so those rows create a
    // reader and fail at the next segment. The index of a later marker is not compared, hence
    // "arg7:1" answers 1. A count of 2147483647 would overflow an int if the position were added
    // to it.
    struct {
        reader r;
        bool creates;
        int next;  // the second segment's answer
    } cases[] = {
        {reader{"arg1:2", "a", "b"}, false, 0},
        {reader{"arg0:5", "a"}, false, 0},
        {reader{"arg0:-1", "a"}, false, 0},
        {reader{"arg0:99999999999", "a"}, false, 0},
        {reader{"x", "a"}, false, 0},
        {reader{"arg0:1", "a", "arg1:2147483647", "b"}, true, -1},
        {reader{"arg0:1", "a", "arg1:-2", "b"}, true, -1},
        {reader{"arg0:1", "a", "arg1:-1", "b"}, true, -1},
        {reader{"arg0:1", "a", "arg7:1", "b"}, true, 1},
        {reader{"arg0:1", "a", "arg1:2", "b"}, true, -1},
    };
    for (auto &c : cases) {
        // Rows of two strings have no third one to name, hence the size test.
        SCOPED_TRACE(c.r.storage[0] + " " + (c.r.storage.size() > 2 ? c.r.storage[2] : ""));
        ora_shared_sl_td *sl = c.r.create();
        ASSERT_EQ(sl != nullptr, c.creates);
        if (sl == nullptr)
            continue;
        EXPECT_EQ(ora_shared_sl_segment_next(sl), c.next);
        ora_shared_sl_destroy(sl);
    }
}

}  // namespace
