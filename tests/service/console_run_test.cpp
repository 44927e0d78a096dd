/*
 * Runs the service emulator binary as a console process with various first arguments and options,
 * checking how it starts, what it logs and how it exits. ConsoleService is used for full runs, and
 * Process directly where a test must choose the arguments, log and configuration paths itself.
 * Each run is checked for its exit status and expected log lines, and most also check stderr for
 * sanitizer reports.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "service_fixture.h"

namespace svctest {
namespace {

TEST(ConsoleRun, FirstArgumentDebugInAnyCaseRunsInTheForegroundUntilSigint) {
    // Both the "-" and "/" prefixes are accepted, and the word matches in any case.
    for (const char* first : {"-debug", "/debug", "-DEBUG", "/Debug"}) {
        SCOPED_TRACE(first);
        // The third constructor argument is passed as the process's first argument.
        ConsoleService service({}, {}, first);
        ASSERT_TRUE(service.ready) << service.log();
        EXPECT_EQ(httpGet(service.port, "/").status, 200);
        EXPECT_TRUE(service.stop()) << "exit status 0 after SIGINT";
        std::string log = service.log();
        EXPECT_NE(log.find("service started on port " + std::to_string(service.port)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("service stopped."), std::string::npos) << log;
        // Log lines carry a syslog-style tag made of the program name followed by "[@".
        EXPECT_NE(log.find("brsraidsvc[@"), std::string::npos) << "syslog-shaped lines";
        EXPECT_NE(service.process->err().find("Trigger stop signal..."), std::string::npos);
    }
}

TEST(ConsoleRun, BadOptionsFailInitWithALogLine) {
    struct Row {
        std::vector<std::string> args;
        std::string line;
    };
    // A path that does not fit is refused rather than cut into the name of another folder.
    const std::string longPath = "/tmp/" + std::string(260, 'x');
    // 65536 is the first value out of range, and the 20-digit number overflows 64 bits; it must
    // still be reported as written, not wrapped.
    const Row rows[] = {{{"-port", "70000"}, "invalid port: 70000"},
                        {{"-port", "65536"}, "invalid port: 65536"},
                        {{"-port", "-1"}, "invalid port: -1"},
                        {{"-port", "99999999999999999999"}, "invalid port: 99999999999999999999"},
                        {{"-www", longPath}, "web folder path too long: " + longPath},
                        {{"-config", longPath}, "configuration path too long: " + longPath}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        TempDir dir;
        std::vector<std::string> args{"-debug", "-log", dir / "log"};
        // -config points into the temporary directory unless the row is testing -config itself, so
        // no run writes anywhere else.
        if (r.args[0] != "-config") args.insert(args.end(), {"-config", dir / "cfg"});
        args.insert(args.end(), r.args.begin(), r.args.end());
        Process p(HXRAIDSVC_EMU, args, dir.path());
        int status = 0;
        ASSERT_TRUE(p.wait(60, status));
        // Even a failed init exits with status 0 in a console run; the failure shows only in the
        // log and on stderr.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a console run exits 0";
        EXPECT_NE(readFile(dir / "log").find(r.line), std::string::npos) << readFile(dir / "log");
        EXPECT_NE(p.err().find("Init failed. dwServiceSpecificExitCode=0"), std::string::npos);
        EXPECT_FALSE(hasSanitizerReport(p.err())) << p.err();
    }
}

TEST(ConsoleRun, PortZeroTakesTheConfiguredServerPort) {
    TempDir dir;
    // The free port is written as ServerPort in the file, and -port 0 then has to pick it up from
    // there.
    int port = freePort();
    ASSERT_EQ(mkdir((dir / "cfg").c_str(), 0700), 0);
    writeFile(dir / "cfg/config.json",
              R"({"password":"","settings":{"ServerPort":)" + std::to_string(port) + "}}");
    Process p(HXRAIDSVC_EMU, {"-debug", "-port", "0", "-config", dir / "cfg", "-log", dir / "log"},
              dir.path());
    ASSERT_TRUE(waitForHttp(port, 60)) << readFile(dir / "log");
    // The log names the chosen port "soap port".
    EXPECT_NE(readFile(dir / "log").find("soap port: " + std::to_string(port)), std::string::npos);
    p.signal(SIGINT);
    int status = 0;
    ASSERT_TRUE(p.wait(30, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(hasSanitizerReport(p.err())) << p.err();
}

TEST(ConsoleRun, HelpPrintsTheOptionsAndStartsNothing) {
    // Processes left behind by the run stay children of this process, so childrenOf below can see
    // them.
    becomeSubreaper();
    const std::vector<std::vector<std::string>> rows = {
        {"--help"}, {"-h"}, {"-help"}, {"-?"}, {"-debug", "-help"}};
    for (const auto& asked : rows) {
        SCOPED_TRACE(asked.front() + " " + asked.back());
        TempDir dir;
        const int port = freePort();
        // Were it started, it would listen here, never on the default port.
        std::vector<std::string> args = {"-port", std::to_string(port), "-config", dir / "cfg",
                                         "-log",  dir / "log"};
        // For "-debug -help" the pair goes first, so that -debug stays the first argument; every
        // other row goes after the options.
        args.insert(asked.front() == "-debug" ? args.begin() : args.end(), asked.begin(),
                    asked.end());
        Process p(HXRAIDSVC_EMU, args, dir.path());
        int status = 0;
        ASSERT_TRUE(p.wait(30, status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string out = p.out();
        for (const char* text :
             {"usage: hxraidsvc", "-debug", "-port N", "60000", "-log PATH",
              "/var/log/brsraidsvc.log", "-config DIR", "/etc/brsraidsvc", "-www DIR", "--help"}) {
            EXPECT_NE(out.find(text), std::string::npos) << text << " in\n" << out;
        }
        const std::vector<pid_t> left = childrenOf(getpid());
        EXPECT_TRUE(left.empty()) << "no daemon or watchdog left behind";
        // Leftovers are killed so they cannot hold the port or affect the next row.
        for (pid_t child : left) kill(child, SIGKILL);
        const int fd = connectLoopback(port);
        EXPECT_LT(fd, 0) << "nothing listens";
        if (fd >= 0) close(fd);
        struct stat st;
        EXPECT_NE(stat((dir / "cfg").c_str(), &st), 0) << "no configuration folder made";
        EXPECT_NE(stat((dir / "log").c_str(), &st), 0) << "no log opened";
    }
}

TEST(ConsoleRun, UnknownArgumentsAreSkippedAndLoggedOnce) {
    ConsoleService service({"-bogus", "--verbose"});
    ASSERT_TRUE(service.ready) << service.log();
    EXPECT_EQ(httpGet(service.port, "/").status, 200);
    ASSERT_TRUE(service.stop());
    std::istringstream lines(service.log());
    int bogus = 0, verbose = 0, other = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ignoring unknown argument") == std::string::npos) continue;
        // "<12>" is a syslog priority of 1 × 8 + 4: user facility, warning severity.
        EXPECT_EQ(line.rfind("<12>", 0), 0u) << "warning level: " << line;
        if (line.find("\"-bogus\"") != std::string::npos) {
            ++bogus;
        } else if (line.find("\"--verbose\"") != std::string::npos) {
            ++verbose;
        } else {
            ++other;
        }
    }
    EXPECT_EQ(bogus, 1);
    EXPECT_EQ(verbose, 1);
    EXPECT_EQ(other, 0) << "options, their values and the first argument are known";
}

}  // namespace
}  // namespace svctest
