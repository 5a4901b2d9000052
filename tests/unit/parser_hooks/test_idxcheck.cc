// The index-configuration hook: it allows index configuration only when the
// parser answers exactly 1 for stage 3, passing its context and its extra
// words on; and the route process libraries need it at load time.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "idxcheck.h"

namespace {

// Puts a recording parser behind the hook to see what it is asked and how its answers are mapped,
// then tries the hook without it and reads what the route libraries need at load time. The
// callback and the first test share asked and answer: the test sets answer, calls the hook, then
// reads asked.
struct query {
    void *ctx;
    int stage;
    uintptr_t x[4];
};
query asked;
int answer;

int answering(void *ctx, int stage, uintptr_t x1, uintptr_t x2, uintptr_t x3, uintptr_t x4)
{
    asked = {ctx, stage, {x1, x2, x3, x4}};
    return answer;
}
const parser_ops_t answering_ops = {answering};

TEST(IdxCheck, AllowsOnlyWhenTheParserAnswersExactlyOne)
{
    parser_set_ops(&answering_ops);
    const struct {
        int answer;
        int result;
    } cases[] = {{1, 0}, {0, 1}, {2, 1}, {-1, 1}, {0x7FFFFFFF, 1}};
    int ctx;
    for (const auto &c : cases) {
        answer = c.answer;
        // Cleared so that a hook that never calls the parser cannot pass on the values of the case
        // before.
        asked = {};
        EXPECT_EQ(parser_disallow_index_config(&ctx, 77, 11, 12, 13, 14), c.result) << "parser answered " << c.answer;
        EXPECT_EQ(asked.ctx, &ctx);
        EXPECT_EQ(asked.stage, 3);
        EXPECT_EQ(asked.x[0], 11u);
        EXPECT_EQ(asked.x[3], 14u);
    }
    // The next test needs the hook without answering_ops. The checks above are EXPECTs, so a
    // failed one still gets here.
    parser_set_ops(nullptr);
}

TEST(IdxCheck, StandInParserAnswersFromItsContext)
{
    parser_ctx_t in_stage = {PARSER_STAGE_INDEX_CONFIG}, other = {2};
    EXPECT_EQ(parser_disallow_index_config(&in_stage, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(parser_disallow_index_config(&other, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(parser_disallow_index_config(nullptr, 0, 0, 0, 0, 0), 1);
}

std::string needed_libraries(const char *library)
{
    std::string cmd = std::string("readelf -d ") + library, out;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return out;
    char line[512];
    while (fgets(line, sizeof(line), p) != nullptr)
        if (strstr(line, "(NEEDED)") != nullptr)
            out += line;
    pclose(p);
    return out;
}

TEST(IdxCheck, RouteProcessLibrariesNeedIt)
{
    // readelf puts a library's name in brackets, so a longer name does not match. Empty output, as
    // when popen fails, fails the test.
    for (const char *lib : {SROUTE6_FILE, SROUTE4_FILE})
        EXPECT_NE(needed_libraries(lib).find("[libidxcheck.so]"), std::string::npos) << lib;
}

}  // namespace
