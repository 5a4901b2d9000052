// A policy framework with attributes registered by libpolattr, driven as a
// routing protocol's policy engine drives it: verify a statement, build it,
// evaluate, set or retrieve it on route records.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ora_shared.h"
#include "rpat.h"
#include "rpat_record.h"

namespace policy_test {

constexpr const char *import_loc = "import";
constexpr const char *export_loc = "export";

// The code of catalogue row N.
constexpr ekkono code(uint32_t row)
{
    return ORAA_CODE(row);
}

// A verifier's answer: its code and the text it left ("" for none).
struct verdict {
    ekkono code;
    std::string text;
    bool has_text;
};

// A segmented list of one-value segments: "arg0:1", v0, "arg1:1", v1, ...
inline std::vector<const char *> one_value_segments(const std::vector<const char *> &values,
                                                    std::vector<std::string> &markers)
{
    markers.clear();
    for (size_t i = 0; i < values.size(); i++)
        markers.push_back("arg" + std::to_string(i) + ":1");
    std::vector<const char *> out;
    for (size_t i = 0; i < values.size(); i++) {
        out.push_back(markers[i].c_str());
        out.push_back(values[i]);
    }
    return out;
}

struct PolicyTest : ::testing::Test {
    rpat_fw_t *fw = nullptr;
    char err[256] = "";

    void SetUp() override
    {
        ASSERT_EQ(rpat_fw_new(&fw), 0u);
        rpat_calls_reset();
    }
    void TearDown() override
    {
        rpat_fw_free(fw);
        EXPECT_EQ(rpat_args_live(), 0u) << "argument lists left neither freed nor handed over";
        EXPECT_EQ(rpat_args_bad_frees(), 0u) << "argument lists freed twice or after hand-over";
    }

    const rpat::attribute_record &attr(const char *name)
    {
        const rpat::attribute_record *a = rpat::find_attribute(fw, name);
        EXPECT_NE(a, nullptr) << "attribute " << name << " not registered";
        static const rpat::attribute_record none;
        return a != nullptr ? *a : none;
    }

    verdict verify(const char *name, rpat_op_kind_t kind, const char *op, const std::vector<const char *> &params,
                   const char *location = import_loc)
    {
        if (kind == RPAT_OP_SET && location == std::string(import_loc))
            location = export_loc;
        char *text = nullptr;
        ekkono rc = rpat_fw_verify(fw, name, kind, op, location, static_cast<int>(params.size()), params.data(),
                                   &text);
        verdict v{rc, text != nullptr ? text : "", text != nullptr};
        free(text);
        return v;
    }

    // Builds the statement (without verifying it); nullptr on failure, with
    // the code in *rc.
    rpat_stmt_t *build(const char *name, rpat_op_kind_t kind, const char *op, const std::vector<const char *> &params,
                       ekkono *rc = nullptr)
    {
        const char *location = kind == RPAT_OP_SET ? export_loc : import_loc;
        rpat_stmt_t *stmt = nullptr;
        ekkono r = rpat_fw_construct(fw, name, kind, op, location, static_cast<int>(params.size()), params.data(),
                                     &stmt);
        if (rc != nullptr)
            *rc = r;
        else
            EXPECT_EQ(r, 0u) << name << " " << (op != nullptr ? op : "(built-in)") << ": construct failed";
        return stmt;
    }

    uint32_t eval(rpat_stmt_t *stmt, const void *record)
    {
        uint32_t result = 99;
        EXPECT_EQ(rpat_stmt_eval(stmt, record, &result), 0u);
        return result;
    }

    std::string print(const char *name, const void *record)
    {
        char *text = rpat_fw_base_print(fw, name, record);
        std::string s = text != nullptr ? text : "(null)";
        free(text);
        return s;
    }
};

}  // namespace policy_test
