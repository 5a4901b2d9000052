// The run directory and its folders: created private, and refused (never
// taken over) when someone prepared them in advance.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/sr_server.h"
#include "ship.h"
#include "sr_paths.h"
#include "tlog.h"

namespace {

namespace fs = std::filesystem;

// Points SR_RUNDIR at a path inside a fresh scratch directory, prepares that path in various ways,
// and checks how the trace, statistics and server code react. A missing directory must be created
// with mode 0700, while a prepared one must be refused and keep its mode. The elsewhere directory
// is the target of the planted links, so anything written through a link would show there. use()
// has to run before the library is asked about a new path.
struct RunDirTest : ::testing::Test {
    std::string scratch;
    std::string rundir;
    std::string elsewhere;  // another user's directory, as far as the test goes

    void SetUp() override
    {
        // An array and not a literal pointer, because mkdtemp writes the final name over the X
        // characters.
        char dir[] = "/tmp/sr-rundir-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        rundir = scratch + "/run";
        elsewhere = scratch + "/elsewhere";
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        use(rundir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // Removes links themselves and not what they point to. The error_code form keeps a failed
        // cleanup from throwing.
        fs::remove_all(scratch, ignored);
        unsetenv("SR_RUNDIR");
        sr_paths_reset();
    }
    // The reset follows the change of the variable, so that the next path query starts from the
    // new value.
    void use(const std::string &dir)
    {
        setenv("SR_RUNDIR", dir.c_str(), 1);
        sr_paths_reset();
    }
    // lstat looks at a link itself and not its target. A missing path gives 0, so comparing with
    // 0700 also proves that the path exists.
    static mode_t mode_of(const std::string &path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    bool elsewhere_untouched() const { return mode_of(elsewhere) == 0755 && fs::is_empty(elsewhere); }
    bool trace_created()
    {
        tlog_t *h = nullptr;
        ekkono rc = tlog_init2("run-dir/test", 0, 0, 16, 0, 0, &h);
        tlog_close(h);
        return rc == 0;
    }
};

TEST_F(RunDirTest, AMissingRunDirectoryAndItsFoldersAreCreatedPrivate)
{
    // Runs with no directory prepared, so opening a trace has to create both the run directory and
    // its trace folder.
    EXPECT_TRUE(trace_created());
    EXPECT_EQ(mode_of(rundir), 0700u);
    EXPECT_EQ(mode_of(rundir + "/trace"), 0700u);
    EXPECT_EQ(sr_run_subdir("stats"), rundir + "/stats");
    EXPECT_EQ(mode_of(rundir + "/stats"), 0700u);
}

TEST_F(RunDirTest, APreparedRunDirectoryIsRefusedAndLeftAsItWas)
{
    struct prepared {
        const char *what;
        // Lambdas without captures convert to this plain function pointer, so the paths are passed
        // in as arguments.
        void (*prepare)(const std::string &rundir, const std::string &elsewhere);
        bool needs_root;
    };
    const prepared cases[] = {
        {"a link to another directory",
         [](const std::string &run, const std::string &other) { ASSERT_EQ(symlink(other.c_str(), run.c_str()), 0); },
         false},
        {"open to others",
         [](const std::string &run, const std::string &) {
             ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
             // mkdir's mode is cut down by the umask, so chmod sets the open mode exactly.
             ASSERT_EQ(chmod(run.c_str(), 0755), 0);
         },
         false},
        {"another user's",
         [](const std::string &run, const std::string &) {
             ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
             // The mode is the correct 0700, which leaves the owner as the sole reason to refuse.
             // Giving a directory away takes root, hence needs_root.
             ASSERT_EQ(chown(run.c_str(), 65534, 65534), 0);
         },
         true},
        {"a link to a file",
         [](const std::string &run, const std::string &other) {
             // The path resolves to a file next to elsewhere, which must itself stay empty for the
             // check in the loop.
             std::string file = other + "/../file";
             fclose(fopen(file.c_str(), "w"));
             ASSERT_EQ(symlink(file.c_str(), run.c_str()), 0);
         },
         false},
    };
    for (const prepared &c : cases) {
        if (c.needs_root && geteuid() != 0)
            continue;
        std::error_code ignored;
        fs::remove_all(rundir, ignored);
        use(rundir);
        c.prepare(rundir, elsewhere);
        // Taken after the preparation, so the later comparison shows whether the refused directory
        // was altered.
        mode_t before = mode_of(rundir);
        std::string why;
        EXPECT_FALSE(sr_run_dir_ready(&why)) << c.what;
        EXPECT_NE(why.find(rundir), std::string::npos) << c.what << ": " << why;
        EXPECT_FALSE(trace_created()) << c.what;
        EXPECT_EQ(sr_run_subdir("stats"), "") << c.what;
        EXPECT_EQ(mode_of(rundir), before) << c.what << ": its mode was changed";
        EXPECT_TRUE(elsewhere_untouched()) << c.what;

        sr_server server;
        EXPECT_EQ(server.listen(), SR_ERR_PERMISSION) << c.what << ": platformd serves there";
    }
}

TEST_F(RunDirTest, ARelativeRunDirectoryIsRefusedNotResolvedHereOrReplaced)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Moves into the scratch directory, so that a relative path wrongly resolved would appear
    // there, where the test looks for it. The old directory is restored before TearDown deletes
    // this one.
    ASSERT_EQ(chdir(scratch.c_str()), 0);
    use("run-here");
    std::string why;
    EXPECT_FALSE(sr_run_dir_ready(&why));
    EXPECT_EQ(why, "SR_RUNDIR must be an absolute path, not 'run-here'");
    EXPECT_FALSE(sr_run_dir_named());
    EXPECT_EQ(sr_run_path("platform.sock"), "") << "no socket of the default run directory either";
    EXPECT_EQ(sr_run_subdir("stats"), "");
    EXPECT_FALSE(trace_created());
    char path[256];
    EXPECT_NE(tlog_file_path("run-dir/test", path, sizeof path), 0);
    sr_server server;
    EXPECT_EQ(server.listen(), SR_ERR_PERMISSION);
    EXPECT_FALSE(fs::exists(scratch + "/run-here"));
    ASSERT_EQ(chdir(cwd), 0);

    use("");
    EXPECT_TRUE(sr_run_dir_named()) << "an empty value is the default";
    EXPECT_EQ(sr_run_dir(), "/tmp/sr-" + std::to_string(getuid()));
}

TEST_F(RunDirTest, APreparedFolderOfTheRunDirectoryIsRefused)
{
    // The run directory itself is made properly first, so the refusals below come from its
    // folders.
    ASSERT_TRUE(sr_run_dir_ready());
    ASSERT_EQ(symlink(elsewhere.c_str(), (rundir + "/trace").c_str()), 0);
    EXPECT_FALSE(trace_created()) << "trace files written through a link";
    EXPECT_TRUE(elsewhere_untouched());

    ASSERT_EQ(mkdir((rundir + "/stats").c_str(), 0755), 0);
    EXPECT_EQ(sr_run_subdir("stats"), "");
    ship_slot_t *slots = nullptr;
    const ship_counter_name_t names[] = {{"one", 0}};
    // Registration fails along with the stats folder, and that folder keeps its mode 0755 and
    // stays empty.
    EXPECT_NE(ship_register("run-dir", "run-dir-test", 0, 0, names, 1, &slots), 0u);
    EXPECT_EQ(mode_of(rundir + "/stats"), 0755u);
    EXPECT_TRUE(fs::is_empty(rundir + "/stats"));
}

}  // namespace
