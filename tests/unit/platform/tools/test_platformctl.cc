// platformctl and platformd as an operator runs them: the real programs in a
// private run directory, with the test process as one of the processes they
// manage.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sr_paths.h"
#include "sr_transport.h"
#include "sysmgr.h"
#include "yq_syslog.h"

// Every test starts a fresh platformd in its own scratch directory, runs platformctl as a child
// process and checks its exit status and both output streams. The test process itself is a sysmgr
// client of the same daemon, so a test can change state on one side and observe it on the other.
// The shared route is spawn(), then wait_exit(), then slurp() on the captured files. Notifications
// sent to this process reach seen only when pump() runs the event loop. The run directory travels
// in SR_RUNDIR, which both the client code here and each platformctl child depend on.
extern char **environ;

namespace {

// ctl() fills status from wait_exit(), so it can also be -2 when the program outlasted its time
// limit.
struct run_result {
    int status = -1;  // exit status, or -1 when killed
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so a check on its text fails with a message
// and does not throw.
std::string slurp(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program must be given by path, since posix_spawn does not search PATH. With an empty `in`
// the child inherits standard input from the test. The output files are truncated, so the same
// names can serve one run after another.
pid_t spawn(const std::vector<std::string> &argv, const std::string &out, const std::string &err,
            const std::string &in = "")
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!in.empty())
        posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn wants a null-terminated array of non-const pointers. They point into the strings
    // of argv, which must stay unchanged until the call returns.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns an error number and does not report through errno, so anything but 0
    // means there is no child.
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// The exit status; -1 when killed, -2 when still running after `seconds`
// (it is then killed).
int wait_exit(pid_t pid, int seconds = 10)
{
    int status = 0;
    // Polls every 10 ms, 100 times for each second: the default of 10 seconds makes 1000 tries. A
    // blocking waitpid could hang the whole test run on a stuck program.
    for (int i = 0; i < seconds * 100; i++) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    // This wait blocks on purpose: SIGKILL cannot be ignored, and the child has to be reaped or it
    // stays behind as a zombie.
    waitpid(pid, &status, 0);
    return -2;
}

// One platformd per test, with everything it and platformctl write kept under scratch. daemon
// holds the pid while platformd is meant to run and -1 otherwise, which lets a test stop it early
// without upsetting TearDown. seen collects what the callbacks report, in order of delivery.
struct PlatformctlTest : ::testing::Test {
    std::string bin;
    std::string rundir;
    std::string scratch;
    pid_t daemon = -1;
    event_manager_t *evm = nullptr;
    std::vector<std::string> seen;

    void SetUp() override
    {
        const char *b = getenv("SR_BIN");
        ASSERT_NE(b, nullptr) << "SR_BIN names the folder of the programs";
        bin = b;
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char dir[] = "/tmp/sr-ctl-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        rundir = scratch + "/run";
        // This has to come before start_daemon(), whose readiness probe opens a connection without
        // naming a directory. ctl() passes no --rundir either, so its children learn the directory
        // from this variable.
        setenv("SR_RUNDIR", rundir.c_str(), 1);
        sr_paths_reset();
        start_daemon();
        // From here on this process is known to platformd as ctl_probe, the name the tests pass to
        // role and cleanup and look for in ps and log.
        yq_openlog("ctl_probe", LOG_PID, LOG_DAEMON);
        evm = event_create_manager(0, 0, 8);
    }
    void TearDown() override
    {
        // platformd goes first, so that it is no longer using the directory when the tree is
        // removed.
        stop_daemon();
        event_destroy_manager(evm);
        std::filesystem::remove_all(scratch);
    }

    void start_daemon()
    {
        daemon = spawn({bin + "/platformd", "--rundir", rundir}, scratch + "/pd.out", scratch + "/pd.err");
        ASSERT_GT(daemon, 0);
        // Ready once it answers on its socket.
        for (int i = 0; i < 500; i++) {
            // The connection is only a probe and is dropped at once. 500 tries with 10 ms pauses
            // allow about five seconds; after that the daemon's own error output goes into the
            // failure message.
            if (sr_connection::open(SR_SVC_CONTROL, nullptr) != nullptr)
                return;
            usleep(10000);
        }
        FAIL() << "platformd did not come up: " << slurp(scratch + "/pd.err");
    }
    int stop_daemon()
    {
        // Reached from TearDown when a test has already stopped the daemon; nothing is signalled
        // twice.
        if (daemon <= 0)
            return -1;
        kill(daemon, SIGTERM);
        int status = wait_exit(daemon);
        // Cleared whatever the outcome, because wait_exit() has reaped the child and the pid may
        // be reused by the system.
        daemon = -1;
        return status;
    }

    // `in`: a file for its standard input.
    run_result ctl(std::vector<std::string> args, const std::string &in = "", int seconds = 10)
    {
        // args[0] is both the program to run and its argv[0], so callers list only what follows
        // the program name.
        args.insert(args.begin(), bin + "/platformctl");
        run_result r;
        // All runs share the same two capture files, so they are read into the result before the
        // next run truncates them. The call returns only after the program has ended or been
        // killed.
        pid_t pid = spawn(args, scratch + "/ctl.out", scratch + "/ctl.err", in);
        r.status = wait_exit(pid, seconds);
        r.out = slurp(scratch + "/ctl.out");
        r.err = slurp(scratch + "/ctl.err");
        return r;
    }
    int pump() { return event_run_until_idle(evm, nullptr, nullptr); }
    std::string pid() const { return std::to_string(getpid()); }
};

void on_role(uint32_t role, void *ctx)
{
    // ctx is the fixture that the test passed as `this` when it registered.
    static_cast<PlatformctlTest *>(ctx)->seen.push_back("role " + std::to_string(role));
}

void on_cleanup(uint32_t value, void *ctx)
{
    static_cast<PlatformctlTest *>(ctx)->seen.push_back("cleanup " + std::to_string(value));
}

TEST_F(PlatformctlTest, PsShowsEachProcessWithItsFlagsAndRole)
{
    run_result r = ctl({"ps"});
    EXPECT_EQ(r.status, 0);
    // Only the header is printed: the yq_openlog call in SetUp does not by itself list this
    // process.
    EXPECT_EQ(r.out, "PROCESS                       PID REGISTERED READY AVAILABLE CLEANUP ROLE\n");

    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    ASSERT_EQ(sysmgr_proc_ready(), 0u);
    r = ctl({"ps"});
    EXPECT_EQ(r.status, 0);
    // The columns after the pid are registered, ready, available, cleanup and role, so this
    // expects yes, yes, no, no, 1. No pump is needed, because ps shows platformd's records and not
    // what this process has received.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nctl_probe +" + pid() + " yes +yes +no +no +1\n"))) << r.out;

    ASSERT_EQ(sysmgr_proc_available(), 0u);
    ASSERT_EQ(sysmgr_register_cleanup_notify_evm(evm, on_cleanup, this), 0u);
    r = ctl({"ps"});
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nctl_probe +" + pid() + " yes +yes +yes +yes +1\n"))) << r.out;
}

TEST_F(PlatformctlTest, PsNamesAProcessStartedByPathByItsLastComponentInAlignedColumns)
{
    // Replaces the name set in SetUp. The ready call alone is then enough to be listed, without
    // registering for the role.
    yq_openlog("/opt/sr/bin/a_process_with_a_long_name", LOG_PID, LOG_DAEMON);
    ASSERT_EQ(sysmgr_proc_ready(), 0u);
    run_result r = ctl({"ps"});
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    std::string header, row;
    ASSERT_TRUE(std::getline(lines, header));
    ASSERT_TRUE(std::getline(lines, row));
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The trailing space shows that the name was not cut and does not run into the pid.
    EXPECT_EQ(row.rfind("a_process_with_a_long_name ", 0), 0u) << r.out;
    // The pid ends under the end of its title; the flags start under theirs.
    size_t pid_end = header.find("PID") + 3;
    ASSERT_LT(pid_end, row.size());
    EXPECT_TRUE(row[pid_end - 1] != ' ' && row[pid_end] == ' ') << r.out;
    // Each value must start in the very column where its title starts: a blank just before it and
    // something other than a blank at it. A long name that pushed the row to the right would break
    // this.
    for (const char *title : {"REGISTERED", "READY", "AVAILABLE", "CLEANUP", "ROLE"}) {
        size_t at = header.find(title);
        ASSERT_LT(at, row.size()) << title;
        EXPECT_TRUE(row[at - 1] == ' ' && row[at] != ' ') << title << " in\n" << r.out;
    }
}

TEST_F(PlatformctlTest, RoleAndCleanupReachTheNamedProcess)
{
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    ASSERT_EQ(sysmgr_register_cleanup_notify_evm(evm, on_cleanup, this), 0u);
    // Delivers the initial role first, so that seen starts with role 1 before platformctl changes
    // it.
    pump();
    run_result r = ctl({"role", "ctl_probe", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // platformctl has returned: the notification is already on our socket.
    pump();
    // The process is named by its pid this time, and the value is given in hex; it arrives as the
    // number 1.
    r = ctl({"cleanup", pid(), "0x1"});
    EXPECT_EQ(r.status, 0) << r.err;
    pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"role 1", "role 2", "cleanup 1"}));
}

TEST_F(PlatformctlTest, SetAndGetSettings)
{
    run_result r = ctl({"get"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "node_id 0\nnode_name 0/RP0/CPU0\nqdl_supported 0\nmax_lb_paths 64\nsatellite_mode 0\nnode_role 1\n"
              "upgrade_role 1\nbfd_v6_supported 1\n");
    EXPECT_EQ(ctl({"set", "node_role", "2"}).status, 0);
    EXPECT_EQ(ctl({"set", "node_name", "0/RP1/CPU0"}).status, 0);
    // With a name, get prints the bare value; without one it prints a line of name and value for
    // each setting.
    EXPECT_EQ(ctl({"get", "node_role"}).out, "2\n");
    EXPECT_NE(ctl({"get"}).out.find("\nnode_name 0/RP1/CPU0\n"), std::string::npos);

    // The setting decides the role a registering process is told.
    ASSERT_EQ(sysmgr_register_proc_role_change(evm, on_role, this), 0u);
    pump();
    EXPECT_EQ(seen, std::vector<std::string>{"role 2"});
}

TEST_F(PlatformctlTest, FailMakesAnOperationFailUntilItIsSpent)
{
    // With once, the first call returns the given code and the second succeeds again.
    EXPECT_EQ(ctl({"fail", "sysmgr", "ready", "once", "0x43758400"}).status, 0);
    EXPECT_EQ(sysmgr_proc_ready(), 0x43758400u);
    EXPECT_EQ(sysmgr_proc_ready(), 0u);

    // No code is given here, so the calls return SR_ERR_INJECTED, and they go on doing so until
    // off is sent.
    EXPECT_EQ(ctl({"fail", "sysmgr", "available", "always"}).status, 0);
    EXPECT_EQ(sysmgr_proc_available(), SR_ERR_INJECTED);
    EXPECT_EQ(sysmgr_proc_available(), SR_ERR_INJECTED);
    EXPECT_EQ(ctl({"fail", "sysmgr", "available", "off"}).status, 0);
    EXPECT_EQ(sysmgr_proc_available(), 0u);

    // A count of 2 fails exactly two calls with code 7; the third one succeeds.
    EXPECT_EQ(ctl({"fail", "sysmgr", "ready", "2", "7"}).status, 0);
    EXPECT_EQ(sysmgr_proc_ready(), 7u);
    EXPECT_EQ(sysmgr_proc_ready(), 7u);
    EXPECT_EQ(sysmgr_proc_ready(), 0u);
}

TEST_F(PlatformctlTest, LogShowsWhatProcessesSentToSyslog)
{
    yq_syslog(LOG_ERR, "table %s is gone", "red");
    // The line travels as a one-way message; a request behind it on another
    // connection may overtake it, so look until it is there.
    std::string want = "ctl_probe[" + pid() + "] err: table red is gone\n";
    run_result r;
    // At most 200 tries with 5 ms pauses, so about a second plus the time the runs take. The
    // checks after the loop use the output of the last run and fail if the line never came.
    for (int i = 0; i < 200; i++) {
        r = ctl({"log"});
        if (r.out.find(want) != std::string::npos)
            break;
        usleep(5000);
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
}

TEST_F(PlatformctlTest, EveryBadCommandLineOrRefusalSaysWhyAndExitsNonzero)
{
    // Makes ctl_probe known to platformd but leaves it without a cleanup registration. Otherwise
    // the cleanup case would stop at an unknown process and not reach the refusal it is about.
    ASSERT_EQ(sysmgr_proc_ready(), 0u);
    struct bad {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    // Status 2 goes with a command line of the wrong form, status 1 with a well-formed request
    // that is refused. So cleanup with -1 ends with 2, while node_id 0x100000000, one more than 32
    // bits can hold, ends with 1.
    const bad cases[] = {
        {{}, 2, "usage: platformctl"},
        {{"frobnicate"}, 2, "unknown verb 'frobnicate'"},
        {{"ps", "extra"}, 2, "platformctl: ps: expected no arguments"},
        {{"role", "ctl_probe"}, 2, "usage: platformctl role <process> <1|2|n>"},
        {{"role", "ctl_probe", "active"}, 2, "role must be a number"},
        {{"role", "nosuch", "1"}, 1, "platformctl: role: unknown process 'nosuch'"},
        {{"role", "4000000", "1"}, 1, "unknown process '4000000'"},
        {{"cleanup", "ctl_probe", "1"}, 1, "did not register for the cleanup notification"},
        {{"cleanup", "ctl_probe", "-1"}, 2, "value must be a 32-bit number"},
        {{"cleanup", "nosuch", "1"}, 1, "unknown process 'nosuch'"},
        {{"set", "bogus", "1"}, 1, "unknown setting 'bogus'"},
        {{"set", "node_id", "0x100000000"}, 1, "must be a 32-bit number"},
        {{"get", "bogus"}, 1, "unknown setting 'bogus'"},
        {{"fail", "nosuch", "x", "once"}, 1, "unknown service 'nosuch'"},
        {{"fail", "sysmgr", "nosuch", "once"}, 1, "has no operation 'nosuch' (it has: register_role ready"},
        {{"fail", "sysmgr", "ready", "sometimes"}, 2, "expected once, a count, always or off"},
        {{"fail", "sysmgr", "ready", "0"}, 2, "expected once, a count, always or off"},
        {{"fail", "sysmgr", "ready", "once", "0"}, 2, "code must be a nonzero 32-bit number"},
        {{"--rundir", "relative", "ps"}, 2, "--rundir needs an absolute path"},
    };
    for (const bad &c : cases) {
        run_result r = ctl(c.args);
        std::string line;
        for (const std::string &a : c.args)
            line += a + " ";
        EXPECT_EQ(r.status, c.status) << line << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << line << "said: " << r.err;
        // Complaints belong on standard error only, so a script that reads the output does not
        // take one for a result.
        EXPECT_EQ(r.out, "") << line;
    }
}

// A commit file may be a pipe or standard input; what it cannot read, and a
// text beyond what the store takes, is refused with the reason before
// anything is sent.
TEST_F(PlatformctlTest, CommitReadsStandardInputAndBoundsWhatItReads)
{
    // The stream is a temporary that closes at the end of its statement, so the text is in the
    // file before the path is handed back.
    auto write_file = [&](const std::string &name, const std::string &text) {
        std::ofstream(scratch + "/" + name) << text;
        return scratch + "/" + name;
    };
    // Comment lines and blank lines count as no items, so this text commits successfully with 0
    // items.
    std::string comments = write_file("comments", "# nothing to commit\n\n");
    std::string bad = write_file("bad", "frobnicate /cfg/x\n");
    std::string big = scratch + "/big";
    // 256u << 20 is 268435456, and the 1 puts the file a single byte over the limit. truncate sets
    // the size without writing the data.
    ASSERT_EQ(truncate(write_file("big", "").c_str(), (off_t)(256u << 20) + 1), 0);

    struct commit_case {
        const char *name;
        std::vector<std::string> args;
        std::string in;
        int status;
        std::string says;  // on standard output when the status is 0, else on standard error
    };
    // The big file and /dev/zero test the limit in two ways: the device reports no useful size and
    // never reaches an end, so the reader itself has to stop after too many bytes.
    const commit_case cases[] = {
        {"standard input", {"commit", "-"}, comments, 0, "committed 0 item(s)"},
        {"a line of standard input it cannot take", {"commit", "-"}, bad, 1,
         "platformctl: commit: standard input: line 1"},
        {"a file that is not there", {"commit", scratch + "/nosuch"}, "", 1,
         "platformctl: commit: cannot read " + scratch + "/nosuch: No such file or directory"},
        {"a file larger than a commit", {"commit", big}, "", 1, "it holds more than 256 MiB, the most a commit takes"},
        {"a device that never ends", {"commit", "/dev/zero"}, "", 1,
         "cannot read /dev/zero: it holds more than 256 MiB, the most a commit takes"},
    };
    for (const commit_case &c : cases) {
        run_result r = ctl(c.args, c.in, 120);  // reading 256 MiB takes a while under the sanitizers
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos)
            << c.name << " said: " << r.out << r.err;
    }
}

TEST_F(PlatformctlTest, ConfigOfAPathWithNothingUnderItSaysSo)
{
    // Asking for a path that holds nothing is an error with status 1, while asking for the whole
    // of an empty configuration succeeds and prints nothing.
    run_result r = ctl({"config", "/cfg/gl/nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "platformctl: config: the running configuration holds nothing at or below /cfg/gl/nothing\n");
    r = ctl({"config"});
    EXPECT_EQ(r.status, 0) << "an empty configuration is no error";
    EXPECT_EQ(r.out, "");
}

TEST_F(PlatformctlTest, ARelativeRunDirectoryIsRefused)
{
    // Only the child sees the relative path, through the environment that spawn() passes on. The
    // variable is restored before any check, so the rest of the test and its cleanup run with the
    // real directory.
    setenv("SR_RUNDIR", "relative", 1);
    run_result r = ctl({"ps"});
    setenv("SR_RUNDIR", rundir.c_str(), 1);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "platformctl: SR_RUNDIR must be an absolute path, not 'relative'\n");
}

TEST_F(PlatformctlTest, WithoutPlatformdEveryVerbSaysSo)
{
    // A status of 0 means platformd handled the signal and exited by itself; death by the signal
    // would give -1. TearDown then finds daemon at -1 and does nothing more to it.
    EXPECT_EQ(stop_daemon(), 0) << "platformd ends cleanly on SIGTERM";
    EXPECT_FALSE(std::filesystem::exists(rundir + "/platform.sock")) << "and removes its socket";
    run_result r = ctl({"get"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("platformctl: get: platformd is not running"), std::string::npos) << r.err;
}

TEST_F(PlatformctlTest, PlatformdRefusesASecondInstance)
{
    pid_t second = spawn({bin + "/platformd", "--rundir", rundir}, scratch + "/2.out", scratch + "/2.err");
    // The second instance must give up by itself: if it were still running after ten seconds, this
    // would be -2.
    EXPECT_EQ(wait_exit(second), 1);
    EXPECT_NE(slurp(scratch + "/2.err").find("already running"), std::string::npos);
    // Shows that the refused instance did not disturb the running one, for instance by removing or
    // replacing its socket.
    EXPECT_EQ(ctl({"get", "node_id"}).status, 0) << "the first one still serves";
}

TEST_F(PlatformctlTest, PlatformdRefusesARunDirectoryOfAnotherUser)
{
    // Only a privileged process may change a file's owner to somebody else, so without root the
    // case cannot be set up.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a directory away";
    std::string theirs = scratch + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), 65534, 65534), 0);
    pid_t pd = spawn({bin + "/platformd", "--rundir", theirs}, scratch + "/3.out", scratch + "/3.err");
    EXPECT_EQ(wait_exit(pd), 1);
    EXPECT_NE(slurp(scratch + "/3.err").find("must be owned by this user with mode 0700"), std::string::npos);
}

TEST_F(PlatformctlTest, IntfVerbsChangeInterfacesAndShowThemWithTheirTables)
{
    // Handles are given out in order of creation, 0x100 and then 0x101. The bind below uses the
    // first one, together with the table id printed by table define.
    EXPECT_EQ(ctl({"intf", "create", "Gi0/0/0/0"}).out, "0x100\n");
    EXPECT_EQ(ctl({"intf", "create", "Gi0/0/0/1", "15", "2"}).out, "0x101\n");
    ASSERT_EQ(ctl({"table", "define", "default", "t1", "ipv4"}).out, "0x11000001\n");
    // The order counts: an address is added to the second interface before it is deleted again,
    // and the deletion names it without its prefix length. Each of these commands is expected to
    // print nothing when it succeeds.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"intf", "state", "Gi0/0/0/0", "up"},
             {"intf", "addr", "add", "Gi0/0/0/0", "10.0.0.1/24", "tag", "5"},
             {"intf", "addr", "add", "Gi0/0/0/0", "10.0.1.1/24", "secondary", "inactive"},
             {"intf", "addr", "add", "Gi0/0/0/0", "2001:db8::1/64"},
             {"intf", "addr", "add", "Gi0/0/0/1", "2001:db8:1::1/64"},
             {"intf", "addr", "del", "Gi0/0/0/1", "2001:db8:1::1"},
             {"intf-table", "bind", "0x100", "0x11000001"},
         }) {
        run_result r = ctl(args);
        EXPECT_EQ(r.status, 0) << args[1] << ": " << r.err;
        EXPECT_EQ(r.out, "") << args[1];
    }
    run_result r = ctl({"intf", "show"});
    EXPECT_EQ(r.status, 0);
    // The first interface shows the table bound above, 0x11000001, while the second still shows
    // 0x11000000 because nothing was bound to it. It is also down, never having been set up, and
    // its one address is gone. Addresses added without a tag print tag 0.
    EXPECT_EQ(r.out, "Gi0/0/0/0 0x100 up 0x11000001 0x21000000\n"
                     "  10.0.0.1/24 tag 5\n"
                     "  10.0.1.1/24 tag 0 secondary inactive\n"
                     "  2001:db8::1/64 tag 0\n"
                     "Gi0/0/0/1 0x101 down 0x11000000 0x21000000\n");
    EXPECT_EQ(ctl({"intf", "show", "Gi0/0/0/1"}).out, "Gi0/0/0/1 0x101 down 0x11000000 0x21000000\n");

    struct bad {
        std::vector<std::string> args;
        int status;
        const char *says;
    };
    // These rely on the state built above: the duplicate create needs Gi0/0/0/0 to exist, and the
    // addr del case needs it to lack 10.9.9.9. The /33 is refused because an IPv4 address has only
    // 32 bits.
    const bad cases[] = {
        {{"intf", "create", "Gi0/0/0/0"}, 1, "the interface exists already"},
        {{"intf", "delete", "nosuch"}, 1, "no such interface"},
        {{"intf", "show", "nosuch"}, 1, "no such interface"},
        {{"intf", "state", "Gi0/0/0/0", "sideways"}, 2, "state takes an interface name and up or down"},
        {{"intf", "addr", "add", "Gi0/0/0/0", "10.0.0.1"}, 2, "is not an address with its prefix length"},
        {{"intf", "addr", "add", "Gi0/0/0/0", "10.0.0.1/33"}, 2, "is not an address"},
        {{"intf", "addr", "add", "Gi0/0/0/0", "10.0.0.1/8", "shiny"}, 2, "expected tag N, secondary or inactive"},
        {{"intf", "addr", "del", "Gi0/0/0/0", "10.9.9.9"}, 1, "the interface has no such address"},
        {{"intf", "frob"}, 2, "expected create, delete, state, addr, show or restart"},
    };
    for (const bad &c : cases) {
        run_result b = ctl(c.args);
        EXPECT_EQ(b.status, c.status) << c.args[1] << " " << b.err;
        EXPECT_NE(b.err.find(c.says), std::string::npos) << c.args[1] << " said: " << b.err;
    }

    EXPECT_EQ(ctl({"intf", "delete", "Gi0/0/0/1"}).status, 0);
    // The restart comes after the delete, so the last check also shows that the deleted interface
    // does not come back with it.
    EXPECT_EQ(ctl({"intf", "restart"}).status, 0);
    EXPECT_EQ(ctl({"intf", "show"}).out.find("Gi0/0/0/1"), std::string::npos);
}

}  // namespace
