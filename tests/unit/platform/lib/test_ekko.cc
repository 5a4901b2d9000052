// The error-code registry: catalogue names, lookup without registration,
// and the texts of codes that no catalogue holds.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "ekko.h"
#include "sr_paths.h"

namespace {

// Looks up texts for error codes and registers the catalogues that hold them. A code made from a
// group and a row is 0x40000000 + (group << 15) + (row << 9), so 0x4375DC00 is group 1771, row 46,
// whose text stands here. The tests cover catalogues found with and without registration, the file
// names that registration accepts, and codes whose text comes from elsewhere. The last test
// collects codes from the platform's headers and asks for the text of each.
const char row46[] = "Attempted to access non-existent table descriptor block";

TEST(Ekko, KnownGroupIsFoundInTheCatalogueFolderWithoutRegistration)
{
    EXPECT_STREQ(ekko_strerror(0x4375DC00u), row46);
    EXPECT_STREQ(ekko_strerror(EKKO_CODE(1771, 0)), "Success");
}

TEST(Ekko, RegistrationByNameThenLookup)
{
    EXPECT_EQ(ekko_register_dll(1771, "ekkono/libsrerr.dll"), 0u);
    EXPECT_EQ(ekko_register_dll(1771, "ekkono/libsrerr.dll"), 0u) << "registering again is harmless";
    EXPECT_STREQ(ekko_strerror(0x4375DC00u), row46);
}

TEST(Ekko, CatalogueNamesOutsideTheFolderAreRefused)
{
    // An accepted name is "ekkono/" followed by a plain file name. Other folders, subfolders,
    // absolute paths and ".." are refused, even where the path would lead back to the real
    // catalogue.
    const char *bad[] = {
        nullptr,
        "",
        "libsrerr.dll",
        "ekkono/",
        "/ekkono/libsrerr.dll",
        "../root/pkg/lib/ekkono/libsrerr.dll",
        "ekkono/../ekkono/libsrerr.dll",
        "ekkono/..",
        "ekkono/sub/libsrerr.dll",
        "other/libsrerr.dll",
    };
    for (const char *name : bad)
        EXPECT_EQ(ekko_register_dll(1771, name), static_cast<ekkono>(EINVAL)) << (name ? name : "(null)");
    // A well-formed name without a file gives ENOENT, which tells it apart from the refused names
    // above.
    EXPECT_EQ(ekko_register_dll(1771, "ekkono/missing.dll"), static_cast<ekkono>(ENOENT));
    EXPECT_EQ(ekko_register_dll(1801, "ekkono/libsrerr.dll"), static_cast<ekkono>(EINVAL))
        << "a catalogue whose header names another group";
}

// A catalogue name is looked up under the platform root only, never in the
// current directory, even when a file of that name sits there.
TEST(Ekko, NamesAreNeverResolvedAgainstTheCurrentDirectory)
{
    // Taken before SR_ROOT changes, as it must still point to the real libraries.
    std::string real_lib = sr_root_path("/pkg/lib");
    char empty_root[] = "/tmp/ekko-root-XXXXXX";
    ASSERT_NE(mkdtemp(empty_root), nullptr);
    setenv("SR_ROOT", empty_root, 1);
    // Makes the path functions take up the new SR_ROOT instead of a root found earlier.
    sr_paths_reset();
    // From here "ekkono/libsrerr.dll" exists relative to the current directory, while the root in
    // SR_ROOT is empty. A search of the current directory would find the file and fail the test.
    ASSERT_EQ(chdir(real_lib.c_str()), 0);

    EXPECT_EQ(ekko_register_dll(1771, "ekkono/libsrerr.dll"), static_cast<ekkono>(ENOENT));
    EXPECT_STRNE(ekko_strerror(0x4375DC00u), row46);
    rmdir(empty_root);
}

TEST(Ekko, CodesWithoutCatalogue)
{
    EXPECT_STREQ(ekko_strerror(0), "Success");
    EXPECT_STREQ(ekko_strerror(ENOENT), "No such file or directory");
    EXPECT_STREQ(ekko_strerror(0x40818600u), "The requested item does not exist");
    EXPECT_STREQ(ekko_strerror(0x8081C200u), "The data store library is not available");
    EXPECT_STREQ(ekko_strerror(EKKO_CODE(1024, 1)), "platformd is not running");
    // By the layout of the codes these are rows 2, 3 and 4 of group 261. It is enough that their
    // texts are not the made-up ones.
    for (ekkono code : {0x40828400u, 0x40828600u, 0x40828800u})
        EXPECT_EQ(std::string(ekko_strerror(code)).find("Unknown"), std::string::npos) << std::hex << code;

    // 77 << 15 is 0x268000 and 5 << 9 is 0xa00, which with 0x40000000 gives 0x40268a00. The group
    // and row are shown because the code has this layout; 0x12345678 does not, and its text leaves
    // them out.
    EXPECT_STREQ(ekko_strerror(EKKO_CODE(77, 5)), "Unknown error code 0x40268a00 (group 77, row 5)");
    EXPECT_STREQ(ekko_strerror(0x12345678u), "Unknown error code 0x12345678");
    EXPECT_STREQ(ekko_strerror(4000), "Unknown error 4000");
}

// Two made-up texts used in one message stay apart.
TEST(Ekko, TwoMadeUpTextsAtOnce)
{
    // Both pointers are read after the second call, so that call must not overwrite the first
    // text, as a single shared buffer would.
    const char *a = ekko_strerror(0x11111111u);
    const char *b = ekko_strerror(0x22222222u);
    EXPECT_STREQ(a, "Unknown error code 0x11111111");
    EXPECT_STREQ(b, "Unknown error code 0x22222222");
}

// Every code the platform's headers define (the store's, the transport's,
// the libraries') has a text of its own: read from the headers themselves,
// so that a code added without its text is caught.
TEST(Ekko, EveryPlatformCodeHasItsText)
{
    std::map<std::string, uint32_t> groups;
    std::vector<std::pair<std::string, ekkono>> codes;
    // The three patterns after this one match codes written as a hex number, as EKKO_CODE(group,
    // row) and as SR_PLATFORM_ERR(row). A code defined in another form is not seen by this test.
    const std::regex group_def(R"(#define\s+(\w+_GROUP)\s+(\d+)u?)");
    const std::regex hex_def(R"(#define\s+(\w+_ERR_\w+)\s+\(\(ekkono\)(0x[0-9a-fA-F]+)u?\))");
    const std::regex ekko_def(R"(#define\s+(\w+_ERR_\w+)\s+EKKO_CODE\((\w+),\s*(\d+)\))");
    const std::regex platform_def(R"((SR_ERR_\w+)\s*=\s*SR_PLATFORM_ERR\((\d+)\))");
    std::vector<std::string> texts;
    DIR *d = opendir(SR_PLATFORM_INCLUDE_DIR);
    ASSERT_NE(d, nullptr);
    // The first pass reads the headers and gathers the group numbers. Codes are left for a second
    // pass, since the header that defines a group may be read after one that uses it.
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 3 || name.substr(name.size() - 2) != ".h")
            continue;
        std::ifstream in(std::string(SR_PLATFORM_INCLUDE_DIR) + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        texts.push_back(text.str());
        // The iterator points into the string it searches, so it runs over the stored copy and not
        // over a temporary.
        for (std::sregex_iterator it(texts.back().begin(), texts.back().end(), group_def), end; it != end; ++it)
            groups[(*it)[1]] = (uint32_t)std::stoul((*it)[2]);
    }
    closedir(d);
    for (const std::string &text : texts) {
        for (std::sregex_iterator it(text.begin(), text.end(), hex_def), end; it != end; ++it)
            codes.emplace_back((*it)[1], (ekkono)std::stoul((*it)[2], nullptr, 16));
        for (std::sregex_iterator it(text.begin(), text.end(), ekko_def), end; it != end; ++it) {
            // Stops on a group name without a number, because groups[...] would otherwise add it
            // with the value 0 and give a wrong code.
            ASSERT_EQ(groups.count((*it)[2]), 1u) << (*it)[1];
            codes.emplace_back((*it)[1], EKKO_CODE(groups[(*it)[2]], std::stoul((*it)[3])));
        }
        for (std::sregex_iterator it(text.begin(), text.end(), platform_def), end; it != end; ++it)
            codes.emplace_back((*it)[1], EKKO_CODE(groups["SR_PLATFORM_GROUP"], std::stoul((*it)[2])));
    }
    // Guards against an empty check: if the patterns stopped matching, the loop below would have
    // nothing to test and would pass.
    EXPECT_GT(codes.size(), 60u);
    for (auto &[name, code] : codes) {
        std::string got = ekko_strerror(code);
        // Leaving out the first letter matches both "Unknown error" and "unknown error".
        EXPECT_EQ(got.find("nknown error"), std::string::npos) << name << ": " << got;
    }
}

}  // namespace
