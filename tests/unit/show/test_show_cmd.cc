// The show program's command line: settings, refusals before binding, the
// address-family headers, and a command line with no command.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "ip_static_show.h"

namespace {

#ifdef IP_STATIC_IPV4
// The same tests are built once per address family; this name is the expected tail of the trace
// buffer, as in "static/ipv4".
const char kFam[] = "ipv4";
#else
const char kFam[] = "ipv6";
#endif

// Makes an argument vector like the one main() receives, with a program name in front. ptrs points
// into the strings held by words, so the pointers are good only while this object lives and words
// is left unchanged.
struct argv_builder {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    explicit argv_builder(std::initializer_list<const char *> args)
    {
        words.push_back("srshow");
        for (const char *a : args)
            words.push_back(a);
        // Pointers are taken in a second pass, after the last push_back: a growing vector moves
        // its strings, and pointers taken earlier would dangle.
        for (auto &w : words)
            ptrs.push_back(w.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return (int)words.size(); }
    char **argv() { return ptrs.data(); }
};

// The words are destroyed on return, so the settings must hold their own copies of every text that
// a test reads afterwards.
ekkono parse(std::initializer_list<const char *> args, ip_static_show_settings *s)
{
    argv_builder b(args);
    return ip_static_show_parse(b.argc(), b.argv(), s);
}

// Runs a printer against a memory stream and returns its text. It takes a plain function pointer,
// so callers pass lambdas without captures and hand their data over through ctx.
std::string capture(void (*fn)(FILE *, void *), void *ctx)
{
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    fn(f, ctx);
    // buf and len are final only once the stream is flushed or closed, so this must come before
    // the string is built. The buffer then belongs to the caller and is freed here.
    fclose(f);
    std::string r(buf, len);
    free(buf);
    return r;
}

TEST(ShowCmd, Defaults)
{
    ip_static_show_settings s;
    ASSERT_EQ(parse({}, &s), 0);
    EXPECT_EQ(s.cmd, STATIC_SH_NONE);
    EXPECT_EQ(s.vrf, "default");
    EXPECT_EQ(s.table, "default");
    EXPECT_EQ(s.proto_prefix, "static/");
    EXPECT_EQ(s.trace_buffer, std::string("static/") + kFam);
}

TEST(ShowCmd, SettingsFromOptions)
{
    ip_static_show_settings s;
    const std::string long_name(40, 'v');
    ASSERT_EQ(parse({"-G", "-A", "2", "-S", "0x1", "-Z", long_name.c_str(), "-T", "________", "-M", "2001:db8::1",
                     "-R", "2001:db8::", "-P", "0x40", "-B", "-C", "-D", "-e", "-a", "-n", "x", "-Q", "y"},
                    &s),
              0);
    EXPECT_EQ(s.proto_prefix, "local/");
    EXPECT_EQ(s.trace_buffer, std::string("local/") + kFam);
    EXPECT_EQ(s.reg_afi, 2u);
    EXPECT_EQ(s.reg_safi, 1u);
    EXPECT_TRUE(s.safi_given);
    EXPECT_FALSE(s.both_safis);
    // Forty characters went in and 32 are kept: a long VRF name is cut, not refused.
    EXPECT_EQ(s.vrf, std::string(32, 'v'));
    // The eight underscores given with -T leave the default table name in place.
    EXPECT_EQ(s.table, "default");
    // The last command given wins; -M and -R share their text.
    EXPECT_EQ(s.cmd, STATIC_SH_ROUTE);
    EXPECT_EQ(s.addr_text, "2001:db8::");
    EXPECT_EQ(s.prefix_len, 0x40u);
    EXPECT_TRUE(s.af_header && s.status && s.detail && s.events);
}

TEST(ShowCmd, CommandLetters)
{
    struct {
        const char *opt;
        const char *arg;
        int cmd;
    } cases[] = {
        {"-E", "Gi0/0/0/1", STATIC_SH_INTERFACE}, {"-J", "obj", STATIC_SH_OBJECT},
        {"-Y", "ep", STATIC_SH_EXPLICIT_PATH},    {"-L", nullptr, STATIC_SH_TRACE},
        {"-I", nullptr, STATIC_SH_INTERFACES},    {"-K", nullptr, STATIC_SH_OBJECTS},
        {"-U", nullptr, STATIC_SH_EXPLICIT_PATHS}, {"-N", nullptr, STATIC_SH_NEXT_HOPS},
        {"-V", nullptr, STATIC_SH_ROUTES},        {"-O", nullptr, STATIC_SH_BFD},
        {"-W", nullptr, STATIC_SH_TABLES},        {"-X", nullptr, STATIC_SH_COLOCATION},
        {"-d", "pol", STATIC_SH_POLICY},          {"-c", nullptr, STATIC_SH_POLICIES},
        {"-q", "Gi0/0/0/2", STATIC_SH_FR_INTERFACE}, {"-x", nullptr, STATIC_SH_FR_INTERFACES},
    };
    for (const auto &c : cases) {
        ip_static_show_settings s;
        // Options without an argument are parsed as a single word, because the builder makes a
        // std::string of each word and cannot take a null pointer.
        ekkono rc = c.arg != nullptr ? parse({c.opt, c.arg}, &s) : parse({c.opt}, &s);
        ASSERT_EQ(rc, 0) << c.opt;
        EXPECT_EQ(s.cmd, c.cmd) << c.opt;
    }
}

TEST(ShowCmd, RefusedBeforeBinding)
{
    // A prefix length must be 0x followed by hex digits up to the end of the text. "24" and "x18"
    // lack the 0x, "0x18z" has a tail and "0x" has no digits, while "0x40" in the settings test is
    // read as 64.
    for (const char *bad : {"24", "0x18z", "0x", "x18"}) {
        ip_static_show_settings s;
        EXPECT_EQ(parse({"-P", bad, "-V"}, &s), IP_STATIC_SHOW_ERR_PREFIX_LEN) << bad;
    }
    // Pins the number itself, so a renumbered error constant does not go unnoticed.
    EXPECT_EQ(IP_STATIC_SHOW_ERR_PREFIX_LEN, (ekkono)0x43759400u);
    ip_static_show_settings s;
    EXPECT_NE(parse({"-A", "ffffffff", "-V"}, &s), 0);
    ip_static_show_settings s2;
    EXPECT_NE(parse({"-S", "ffffffff", "-V"}, &s2), 0);
    // A letter the program does not know, or an option without its argument,
    // is a usage error rather than a display with no command.
    for (auto args : {std::initializer_list<const char *>{"-V", "-j"}, {"-V", "--no-such"}, {"-V", "-P"}}) {
        ip_static_show_settings s3;
        // The second word is the one that differs between the cases, so it labels a failure.
        EXPECT_EQ(parse(args, &s3), IP_STATIC_SHOW_ERR_USAGE) << *(args.begin() + 1);
    }
}

// -B alone names just the family, and an explicit SAFI of 1 or 2 adds its name. SAFI 3 prints a
// header even without -B and takes the name from the pass: Unicast in pass 1, Multicast in pass 2.
// The underline is as long as the title, colon included, so "IPv6:" gets five dashes.
TEST(ShowCmd, AddressFamilyHeaders)
{
    struct {
        std::initializer_list<const char *> args;
        int pass;
        const char *want;
    } cases[] = {
        {{}, 1, ""},
        {{"-B"}, 1, "IPv6:\n-----\n"},
        {{"-B", "-A", "1"}, 1, "IPv4:\n-----\n"},
        {{"-B", "-S", "1"}, 1, "IPv6 Unicast:\n-------------\n"},
        {{"-B", "-S", "2"}, 1, "IPv6 Multicast:\n---------------\n"},
        {{"-S", "1"}, 1, ""},
        {{"-S", "3"}, 1, "IPv6 Unicast:\n-------------\n"},
        {{"-S", "3", "-A", "1"}, 2, "IPv4 Multicast:\n---------------\n"},
    };
    for (const auto &c : cases) {
        struct ctx_t {
            ip_static_show_settings s;
            int pass;
        } ctx;
        ctx.pass = c.pass;
        ASSERT_EQ(parse(c.args, &ctx.s), 0);
        std::string out = capture(
            [](FILE *f, void *p) {
                auto *x = static_cast<ctx_t *>(p);
                ip_static_show_print_header(f, &x->s, x->pass);
            },
            &ctx);
        EXPECT_EQ(out, c.want);
    }
}

TEST(ShowCmd, NoCommandIsReported)
{
    ip_static_show_settings s;
    ASSERT_EQ(parse({"-A", "2"}, &s), 0);
    // rc starts at -1, so the 0 expected below can only come from the display call.
    struct ctx_t {
        ip_static_show_settings *s;
        int rc;
    } ctx{&s, -1};
    std::string out = capture(
        [](FILE *f, void *p) {
            auto *x = static_cast<ctx_t *>(p);
            // The source is null: with no command chosen, the message has to be printed without
            // reading the store.
            ip_static_show_run run{x->s, 0, nullptr, f, 0, nullptr};
            x->rc = ip_static_show_call_display_function(&run);
        },
        &ctx);
    EXPECT_EQ(out, "Command not specified\n");
    EXPECT_EQ(ctx.rc, 0);
}

}  // namespace
