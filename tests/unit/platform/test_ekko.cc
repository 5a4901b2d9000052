// The error-code registry: catalogue names, lookup without registration,
// and the texts of codes that no catalogue holds.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "ekko.h"
#include "sr_paths.h"

namespace {

// Checks how an error code becomes text and which catalogue files may supply it. A code carries a
// group and a row: a group's catalogue is found in the folder under the platform root or
// registered by name, and the row picks the text. Codes that no catalogue covers fall back to
// built-in texts, errno texts, or a made-up "Unknown" text.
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
    // The form of the name decides, not where it leads: "ekkono/../ekkono/libsrerr.dll" would end
    // at the real file and is refused all the same.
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
    // A well-formed name passes the check and fails later, at the missing file, hence ENOENT
    // instead of EINVAL.
    EXPECT_EQ(ekko_register_dll(1771, "ekkono/missing.dll"), static_cast<ekkono>(ENOENT));
    EXPECT_EQ(ekko_register_dll(1801, "ekkono/libsrerr.dll"), static_cast<ekkono>(EINVAL))
        << "a catalogue whose header names another group";
}

// A catalogue name is looked up under the platform root only, never in the
// current directory, even when a file of that name sits there.
TEST(Ekko, NamesAreNeverResolvedAgainstTheCurrentDirectory)
{
    // Taken before SR_ROOT changes, since afterwards the same call would answer under the empty
    // root.
    std::string real_lib = sr_root_path("/pkg/lib");
    char empty_root[] = "/tmp/ekko-root-XXXXXX";
    ASSERT_NE(mkdtemp(empty_root), nullptr);
    setenv("SR_ROOT", empty_root, 1);
    sr_paths_reset();
    // From here the relative name would open the real catalogue, so ENOENT below shows that the
    // current directory was not tried.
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
    for (ekkono code : {0x40828400u, 0x40828600u, 0x40828800u})
        EXPECT_EQ(std::string(ekko_strerror(code)).find("Unknown"), std::string::npos) << std::hex << code;

    // Group 77 shifted left by 15 is 0x268000 and row 5 shifted left by 9 is 0xa00; with
    // 0x40000000 they make 0x40268a00.
    EXPECT_STREQ(ekko_strerror(EKKO_CODE(77, 5)), "Unknown error code 0x40268a00 (group 77, row 5)");
    EXPECT_STREQ(ekko_strerror(0x12345678u), "Unknown error code 0x12345678");
    EXPECT_STREQ(ekko_strerror(4000), "Unknown error 4000");
}

// Two made-up texts used in one message stay apart.
TEST(Ekko, TwoMadeUpTextsAtOnce)
{
    // Both pointers are held before either is read. With one shared buffer, a would show the text
    // of 0x22222222.
    const char *a = ekko_strerror(0x11111111u);
    const char *b = ekko_strerror(0x22222222u);
    EXPECT_STREQ(a, "Unknown error code 0x11111111");
    EXPECT_STREQ(b, "Unknown error code 0x22222222");
}

}  // namespace
