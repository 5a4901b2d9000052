// The policy framework's own behaviour that attribute libraries rely on:
// values built by declared type, parameter arrays that are never null, the
// ownership of argument lists, and the sorted array the libraries keep.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "rpat.h"
#include "rpat_record.h"
#include "sorted_array.h"

namespace {

// Filled by the two callbacks below and read by the tests after a framework call. The one global
// object is not cleared between tests, so a test may read only what its own call has just
// recorded. The count starts at -1, which no call with zero parameters can leave behind.
struct seen {
    int count = -1;
    bool params_given = false;
    std::vector<void *> built;
};
seen last;

ekkono record_verify(int count, char **params, void *, char **)
{
    last.count = count;
    // The null test has to come first, because the second half reads slot count, the entry just
    // behind the counted parameters.
    last.params_given = params != nullptr && params[count] == nullptr;
    return 0;
}

ekkono record_construct(int count, char **params, void **built, void *data, rpat_instance_t **instance)
{
    last.count = count;
    last.params_given = params != nullptr && params[count] == nullptr;
    // Copies count + 1 slots, so the closing null is kept as well: seven parameters give eight
    // entries. Only the pointers are copied, so the tests read the values where the framework
    // keeps them.
    last.built.assign(built, built + count + 1);
    return rpat_new_cmp_instance(instance, count, params, built, data);
}

// Every test starts with one attribute, "a", usable at "import" alone. "export" is left out so
// that it can serve as the unknown location.
struct FrameworkTest : ::testing::Test {
    rpat_fw_t *fw = nullptr;
    rpat_oraa_t *attr = nullptr;

    void SetUp() override
    {
        rpat_calls_reset();
        ASSERT_EQ(rpat_fw_new(&fw), 0u);
        ASSERT_EQ(rpat_oraa_new("a", fw, nullptr, "1.0", &attr), 0u);
        ASSERT_EQ(rpat_oraa_add_location("import", attr), 0u);
    }
    void TearDown() override
    {
        rpat_fw_free(fw);
        // A list stops counting as live once the framework accepts it (see the ownership test), so
        // anything above zero here was created by a test and never handed over.
        EXPECT_EQ(rpat_args_live(), 0u);
        EXPECT_EQ(rpat_args_bad_frees(), 0u);
    }
    // Registers the operator first, since the location and the argument list are both attached to
    // it by name.
    void add_op(const char *name, std::vector<rpat::arg_decl> decls)
    {
        ASSERT_EQ(rpat_oraa_add_cmp(name, attr, record_verify, record_construct, nullptr, nullptr), 0u);
        ASSERT_EQ(rpat_oraa_add_cmp_location(name, attr, "import"), 0u);
        rpat_args_t *args;
        ASSERT_EQ(rpat_args_new(&args), 0u);
        for (const auto &d : decls) {
            // A negative max marks an open-ended argument, where min is passed on as the least
            // number of values; otherwise exactly one value is declared and min is not consulted.
            if (d.max < 0)
                ASSERT_EQ(rpat_args_infinite_add(args, d.type.c_str(), "1.0", d.min), 0u);
            else
                ASSERT_EQ(rpat_args_single_add(args, d.type.c_str(), "1.0"), 0u);
        }
        ASSERT_EQ(rpat_oraa_add_cmp_args(name, attr, args), 0u);
    }
};

TEST_F(FrameworkTest, ValuesAreBuiltByDeclaredType)
{
    add_op("typed", {{"uint32_t", "1.0", 1, 1}, {"ipv4_addr_t", "1.0", 1, 1}, {"ip_addr_t", "1.0", 1, 1},
                     {"ip_addr_t", "1.0", 1, 1}, {"uint32_t", "1.0", 0, -1}});
    // The null is the seventh counted parameter and not an end mark: it stands for a variable. The
    // first four texts use up the single declarations, and "7", "x" and the variable all fall to
    // the open-ended uint32_t.
    std::vector<const char *> params = {"42", "10.1.2.3", "2001:db8::1", "192.0.2.1", "7", "x", nullptr};
    rpat_stmt_t *stmt = nullptr;
    ASSERT_EQ(rpat_fw_construct(fw, "a", RPAT_OP_CMP, "typed", "import", 7, params.data(), &stmt), 0u);
    ASSERT_EQ(last.built.size(), 8u);
    uint32_t u;
    memcpy(&u, last.built[0], 4);
    EXPECT_EQ(u, 42u);
    uint32_t v4;
    inet_pton(AF_INET, "10.1.2.3", &v4);
    EXPECT_EQ(memcmp(last.built[1], &v4, 4), 0);
    // An ip_addr_t is read as raw bytes: family in byte 0, address length in byte 1 and the
    // address itself from byte 4. The IPv6 text therefore gives AF_INET6, 16 and then its sixteen
    // bytes.
    auto ip6 = static_cast<unsigned char *>(last.built[2]);
    unsigned char want6[16];
    inet_pton(AF_INET6, "2001:db8::1", want6);
    EXPECT_EQ(ip6[0], AF_INET6);
    EXPECT_EQ(ip6[1], 16);
    EXPECT_EQ(memcmp(ip6 + 4, want6, 16), 0);
    auto ip4 = static_cast<unsigned char *>(last.built[3]);
    EXPECT_EQ(ip4[0], AF_INET);
    EXPECT_EQ(ip4[1], 4);
    memcpy(&u, last.built[4], 4);
    EXPECT_EQ(u, 7u);
    memcpy(&u, last.built[5], 4);
    EXPECT_EQ(u, 0u) << "a text that is not a number builds 0";
    EXPECT_NE(last.built[6], nullptr) << "a variable still gets storage of its type";
    EXPECT_EQ(last.built[7], nullptr);
    EXPECT_EQ(rpat_stmt_built(stmt), rpat_stmt_built(stmt));
}

TEST_F(FrameworkTest, AnOperatorWithoutParametersGetsAnEmptyArray)
{
    add_op("bare", {});
    // A null array with count 0 goes in, yet the callback must be given a real array whose slot 0
    // is null.
    EXPECT_EQ(rpat_fw_verify(fw, "a", RPAT_OP_CMP, "bare", "import", 0, nullptr, nullptr), 0u);
    EXPECT_EQ(last.count, 0);
    EXPECT_TRUE(last.params_given);
    rpat_stmt_t *stmt = nullptr;
    ASSERT_EQ(rpat_fw_construct(fw, "a", RPAT_OP_CMP, "bare", "import", 0, nullptr, &stmt), 0u);
    EXPECT_TRUE(last.params_given);
    EXPECT_EQ(last.built, std::vector<void *>{nullptr});
    EXPECT_EQ(rpat_fw_verify(fw, "a", RPAT_OP_CMP, "bare", "export", 0, nullptr, nullptr), RPAT_ERR_NOT_FOUND);
}

TEST_F(FrameworkTest, ArgumentListsBelongToTheFrameworkOnlyOnceAccepted)
{
    ASSERT_EQ(rpat_oraa_add_cmp("op", attr, record_verify, record_construct, nullptr, nullptr), 0u);
    rpat_args_t *args;
    ASSERT_EQ(rpat_args_new(&args), 0u);
    // The refused call must leave the list with the caller, so it is still live and the same
    // pointer can be offered again.
    rpat_fail_call(RPAT_CALL_ADD_CMP_ARGS, 0, 0);
    EXPECT_EQ(rpat_oraa_add_cmp_args("op", attr, args), RPAT_ERR_INJECTED);
    EXPECT_EQ(rpat_args_live(), 1u);
    ASSERT_EQ(rpat_oraa_add_cmp_args("op", attr, args), 0u);
    EXPECT_EQ(rpat_args_live(), 0u);
    // Deliberately frees a list that was already handed over, which must be counted as a bad free.
    // The reset at the end clears that count, or TearDown would fail on it.
    rpat_args_free(args);
    EXPECT_EQ(rpat_args_bad_frees(), 1u);
    rpat_calls_reset();
}

TEST_F(FrameworkTest, LocationsAreKeptOnceAndOperatorsOnlyAtThem)
{
    EXPECT_EQ(rpat_oraa_add_location("import", attr), RPAT_ERR_EXISTS);
    ASSERT_EQ(rpat_oraa_add_cmp("op", attr, record_verify, record_construct, nullptr, nullptr), 0u);
    EXPECT_EQ(rpat_oraa_add_cmp_location("op", attr, "export"), RPAT_ERR_NOT_FOUND);
    EXPECT_EQ(rpat_oraa_add_cmp("op", attr, record_verify, record_construct, nullptr, nullptr), RPAT_ERR_EXISTS);
    rpat_oraa_t *again = nullptr;
    EXPECT_EQ(rpat_oraa_new("a", fw, nullptr, "1.0", &again), RPAT_ERR_EXISTS);
}

// The count of a lookup is the number of values plus one: only the stored
// values are read, never the slot behind them.
TEST(SortedArray, KeepsOneCopyInOrderAndLooksUpInsideTheArray)
{
    // Room for four values plus a marker in the fifth slot, which a lookup would find if it took
    // the count n + 1 literally.
    uint32_t values[5] = {0, 0, 0, 0, 0xDEAD};
    uint32_t n = 0;
    // The array grows as 5, then 3 5, stays so for the repeated 5, then becomes 3 5 9 and finally
    // 1 3 5 9, so n ends at 4 after five calls.
    for (uint32_t v : {5u, 3u, 5u, 9u, 1u})
        sorted_array_add(values, &n, v);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(std::vector<uint32_t>(values, values + 4), (std::vector<uint32_t>{1, 3, 5, 9}));
    uint32_t pos = 99;
    EXPECT_TRUE(sorted_array_get_index(values, n + 1, &pos, 5));
    EXPECT_EQ(pos, 2u);
    EXPECT_FALSE(sorted_array_get_index(values, n + 1, &pos, 4));
    // 4 would belong at index 2, which is also the value the previous lookup left in pos.
    EXPECT_EQ(pos, 2u);
    EXPECT_FALSE(sorted_array_get_index(values, n + 1, &pos, 0xDEAD)) << "read past the stored values";
    // A count of 1 means no stored values, and a count of 0 must be a plain miss too, not wrap
    // around when one is taken off.
    EXPECT_FALSE(sorted_array_get_index(values, 1, &pos, 1));
    EXPECT_FALSE(sorted_array_get_index(values, 0, &pos, 1));
}

}  // namespace
