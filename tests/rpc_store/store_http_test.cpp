/*
 * Drives the console service's JSON-RPC endpoint and its firmware upload path over HTTP, against
 * an emulated controller scenario. The StoreHttp fixture starts one ConsoleService per test and
 * logs in once, keeping the session cookie. Its helpers send requests with id 1 and compare reply
 * bodies as exact strings, so key order and spacing matter. The tests cover the session gate, the
 * event log and password, configuration sections, SMART data, test mail through a local SMTP
 * harness, and multipart uploads sent by the curl program with a cookie jar of its own. Several
 * tests read config.json back from the service's configuration folder to check what was stored.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "fw_image.h"
#include "fw_test_image.h"
#include "service_fixture.h"
#include "smtp_harness.h"

namespace svctest {
namespace {

using nlohmann::ordered_json;

// The scenario's controller and disks.
constexpr uint32_t kIdFirst = 0x24101E4A;
// The foreign image pairs kIdFirst with kIdSecond + 1, a pair the upload test expects to be
// rejected as not compatible.
constexpr uint32_t kIdSecond = 0x00011E4A;
// An image segment placed at this offset starts just past the end of flash; the upload test
// expects that image to end in "download error".
constexpr uint32_t kFlashSize = 65536;

// The result text is inserted unparsed, so it must already be JSON text; for example, ok("true")
// gives {"jsonrpc":"2.0","id":1,"result":true}.
std::string ok(const std::string& result) {
    return R"({"jsonrpc":"2.0","id":1,"result":)" + result + "}";
}
// The message is spliced in without escaping, so it must hold no quote or backslash; failed(401,
// "Unauthorized") yields the exact body the session check returns.
std::string failed(int code, const std::string& message) {
    return R"({"jsonrpc":"2.0","id":1,"error":{"code":)" + std::to_string(code) +
           R"(,"message":")" + message + "\"}}";
}
// Both constants carry the same message and differ only in the JSON-RPC code: -32602 for invalid
// params and -32603 for internal error.
const std::string kBadParams = failed(-32602, "internal server error");
const std::string kFailed = failed(-32603, "internal server error");

// The service over the test scenario, logged in as admin.
class StoreHttp : public testing::Test {
protected:
    void SetUp() override {
        // The environment variable selects the emulator scenario. An empty argument list starts
        // the service with its defaults.
        service = std::make_unique<ConsoleService>(
            std::vector<std::string>{},
            std::map<std::string, std::string>{{"ARK_EMULATOR_SCENARIO", STORE_SCENARIO}});
        // An ASSERT in SetUp ends the test before its body runs, and the service log is printed to
        // show why start-up failed.
        ASSERT_TRUE(service->ready) << service->log();
        port = service->port;
        // This login is the single event that later tests count on, for example "GetEventLogCount"
        // returning 1.
        cookie = loginCookie(port);
        ASSERT_FALSE(cookie.empty());
    }
    void TearDown() override {
        // Only a service that came up is stopped, and a false result from stop fails the test, so
        // an unclean shutdown does not pass unnoticed.
        if (service && service->ready) {
            EXPECT_TRUE(service->stop()) << service->log();
        }
    }

    // The reply body of one call (id 1), with the session unless told otherwise.
    std::string call(const std::string& method, const std::string& params = "",
                     bool withSession = true) {
        // The method name is spliced in unescaped, so callers pass plain names only.
        std::string body = R"({"jsonrpc":"2.0","id":1,"method":")" + method + "\"";
        // Empty params leave the "params" member out entirely, which the service sees differently
        // from sending null.
        if (!params.empty()) body += R"(,"params":)" + params;
        // Without a session an empty cookie is sent, which is how the 401 test reaches the service
        // anonymously. The HTTP status is dropped, and only the body is compared.
        return httpPost(port, "/", body + "}", withSession ? cookie : "").body;
    }
    ordered_json result(const std::string& method, const std::string& params = "") {
        // With no callback and exceptions turned off, bad JSON yields a discarded value instead of
        // a throw, which then fails is_object().
        ordered_json reply = ordered_json::parse(call(method, params), nullptr, false);
        // An error reply or an unparseable one gives null, so comparisons against expected values
        // fail rather than throw.
        return reply.is_object() && reply.contains("result") ? reply["result"] : ordered_json();
    }
    // The log, newest first, with the times taken out (they must be plausible).
    ordered_json eventsWithoutTimes() {
        // 100 is the largest length accepted; 101 is refused in the event log test.
        ordered_json list = result("GetEventLog", R"({"start":0,"length":100})");
        for (auto& e : list) {
            // value() returns 0 when "time" is missing, so a missing field fails this check just
            // as an implausible one does.
            EXPECT_GT(e.value("time", 0LL), 1700000000LL);
            // Erasing the time leaves only fixed fields, so the list can be compared as exact
            // text.
            e.erase("time");
        }
        return list;
    }

    std::unique_ptr<ConsoleService> service;
    int port = 0;
    std::string cookie;
};

TEST_F(StoreHttp, EveryMethodAsksForASessionFirst) {
    // Every method gets the same params object whatever it expects, so the session check has to
    // run before any parameter check for all of them to give the same 401.
    for (const char* method : {"GetEventLogCount", "GetEventLog", "ClearEventLog", "SetPassword",
                               "SendMail", "FlashUpdate", "GetSmartInfo", "GetConfig", "SetConfig",
                               "GetDomainConfig", "SetDomainConfig"}) {
        SCOPED_TRACE(method);
        EXPECT_EQ(call(method, R"({"domain":0,"id":0})", false), failed(401, "Unauthorized"));
    }
    EXPECT_EQ(result("GetEventLogCount"), 1) << "the login, and no call without a session";
}

TEST_F(StoreHttp, EventLogPasswordAndItsEvent) {
    // A count of 1 is the fixture's login, with type 1, code 101 and devname "admin".
    EXPECT_EQ(call("GetEventLogCount"), ok("1"));
    EXPECT_EQ(eventsWithoutTimes().dump(),
              R"([{"type":1,"code":101,"devname":"admin","data":""}])");
    // The bounds are checked before any reading: a length of 101 or a negative start or length is
    // refused, while a start past the end simply gives an empty list.
    EXPECT_EQ(call("GetEventLog", R"({"start":0,"length":101})"), kBadParams);
    EXPECT_EQ(call("GetEventLog", R"({"start":-1,"length":10})"), kBadParams);
    EXPECT_EQ(call("GetEventLog", R"({"start":0,"length":-1})"), kBadParams);
    EXPECT_EQ(call("GetEventLog", R"({"start":1,"length":10})"), ok("[]"));

    // A wrong old password has its own message, while a non-string new password falls under the
    // generic bad-params reply.
    EXPECT_EQ(call("SetPassword", R"({"old":"nope","new":"s3cret"})"),
              failed(-32602, "wrong password"));
    EXPECT_EQ(call("SetPassword", R"({"old":"","new":7})"), kBadParams);
    EXPECT_EQ(call("GetEventLogCount"), ok("1")) << "refusals are no user action";
    // The empty old password matches the one the fixture logged in with.
    EXPECT_EQ(call("SetPassword", R"({"old":"","new":"s3cret"})"), ok("true"));
    // Newest first: the password change (code 109, empty devname) comes before the login event
    // 101.
    EXPECT_EQ(eventsWithoutTimes().dump(), R"([{"type":1,"code":109,"devname":"","data":""},)"
                                           R"({"type":1,"code":101,"devname":"admin","data":""}])");
    // After the change the empty password no longer logs in and the new one does, so the change
    // took effect at once.
    EXPECT_EQ(loginCookie(port, ""), "");
    EXPECT_NE(loginCookie(port, "s3cret"), "");
    ordered_json stored = ordered_json::parse(readFile(service->configDir() + "/config.json"));
    EXPECT_EQ(stored["password"], "s3cret");

    // After the clear the count is 0, so clearing does not record an event of its own.
    EXPECT_EQ(call("ClearEventLog"), ok("true"));
    EXPECT_EQ(call("GetEventLogCount"), ok("0"));
    EXPECT_EQ(call("GetEventLog", R"({"start":0,"length":100})"), ok("[]"));
}

TEST_F(StoreHttp, ConfigurationSectionsAndDomainSettings) {
    // ServerPort is reported even with no settings stored; it is the port the service runs on,
    // added when read and never stored, as checked below.
    EXPECT_EQ(call("GetConfig", R"({"key":"settings"})"),
              ok(R"({"ServerPort":)" + std::to_string(port) + "}"));
    EXPECT_EQ(call("GetConfig", R"({"key":"tasks"})"), ok("{}"));
    // A string where an object belongs gets its own message instead of kBadParams.
    EXPECT_EQ(call("SetConfig", R"("settings")"),
              R"({"jsonrpc":"2.0","id":1,"error":{"code":-32602,)"
              R"("message":"params must be an object"}})");

    const std::string settings = R"({"SMARTInterval":60,"RestrictLocal":0})";
    const std::string tasks = R"([{"domain":0,"id":268,"signature":5,"type":1,"date":1}])";
    const std::string mail = R"({"SMTP_Server":"127.0.0.1","Receipients":[]})";
    // One SetConfig call writes several sections at once, each replacing the stored section of
    // that name.
    EXPECT_EQ(call("SetConfig", R"({"settings":)" + settings + R"(,"tasks":)" + tasks +
                                    R"(,"email_notification":)" + mail + "}"),
              ok("true"));
    // The stored keys keep their order, and ServerPort is appended after them.
    EXPECT_EQ(
        call("GetConfig", R"({"key":"settings"})"),
        ok(R"({"SMARTInterval":60,"RestrictLocal":0,"ServerPort":)" + std::to_string(port) + "}"));
    EXPECT_EQ(call("GetConfig", R"({"key":"tasks"})"), ok(tasks));
    EXPECT_EQ(call("GetConfig", R"({"key":"email_notification"})"), ok(mail));
    // An empty array replaces the stored tasks instead of merging with them.
    EXPECT_EQ(call("SetConfig", R"({"tasks":[]})"), ok("true"));
    EXPECT_EQ(call("GetConfig", R"({"key":"tasks"})"), ok("[]"));
    ordered_json stored = ordered_json::parse(readFile(service->configDir() + "/config.json"));
    EXPECT_EQ(stored["settings"], ordered_json::parse(settings)) << "the port is not stored";

    const std::string defaults =
        R"({"HBAMode":0,"RebuildPriority":50,"AutoRebuild":1,"IgnoreRebuildErrors":0,)"
        R"("DiskIdleTimer":0,"SpinupCount":2,"SpinupDelay":7,"BBUTempThreshold":60})";
    // Domain 0 reports these defaults before anything is set; domain 3 gives an empty object and,
    // below, refuses a set.
    EXPECT_EQ(call("GetDomainConfig", R"({"domain":0})"), ok(defaults));
    EXPECT_EQ(call("GetDomainConfig", R"({"domain":3})"), ok("{}"));
    // The hex string "0x10" is accepted and read back as the number 16, while the raw "domain0"
    // section keeps the value exactly as it was sent.
    EXPECT_EQ(call("SetDomainConfig", R"({"domain":0,"RebuildPriority":80,"SpinupDelay":"0x10"})"),
              ok("true"));
    EXPECT_EQ(result("GetDomainConfig", R"({"domain":0})")["RebuildPriority"], 80);
    EXPECT_EQ(result("GetDomainConfig", R"({"domain":0})")["SpinupDelay"], 16);
    EXPECT_EQ(call("GetConfig", R"({"key":"domain0"})"),
              ok(R"({"domain":0,"RebuildPriority":80,"SpinupDelay":"0x10"})"));
    EXPECT_EQ(call("SetDomainConfig", R"({"domain":3,"HBAMode":1})"),
              failed(-32602, "no such domain"));
    // The refused set for domain 3 left no section behind.
    EXPECT_EQ(call("GetConfig", R"({"key":"domain3"})"), ok("{}"));
}

// Values the start-up or the mailer could not use are refused before anything is written; a
// stored port of 70000 made the next start fail.
TEST_F(StoreHttp, ConfigurationThatCannotBeReadBackIsRefusedUnwritten) {
    // A valid set first makes sure config.json exists, so the byte comparison below has content to
    // compare.
    ASSERT_EQ(call("SetConfig", R"({"settings":{"ServerPort":8080}})"), ok("true"));
    const std::string before = readFile(service->configDir() + "/config.json");
    // The rows are, in order: settings that is not an object, a port above 65535, text where a
    // number belongs, tasks as an object rather than an array, and a negative SMTP port.
    for (const std::string params :
         {R"({"settings":1e+30})", R"({"settings":{"ServerPort":70000}})",
          R"({"settings":{"SMARTInterval":"soon"}})", R"({"tasks":{"type":1}})",
          R"({"email_notification":{"SMTP_Port":-25}})"}) {
        SCOPED_TRACE(params);
        // Only the code is checked, since the messages for these rows are not fixed here.
        EXPECT_NE(call("SetConfig", params).find(R"("code":-32602)"), std::string::npos);
    }
    // The largest int domain is refused like any other missing domain.
    EXPECT_EQ(call("SetDomainConfig", R"({"domain":2147483647})"),
              failed(-32602, "no such domain"));
    // The file must be byte for byte as it was, proving that none of the refused calls wrote
    // anything.
    EXPECT_EQ(readFile(service->configDir() + "/config.json"), before);
    EXPECT_EQ(call("GetConfig", R"({"key":"domain2147483647"})"), ok("{}"));
}

TEST_F(StoreHttp, SmartInfoOfADisk) {
    // The whole reply for disk 256 is fixed by the scenario, including attribute 160, which has no
    // known name.
    EXPECT_EQ(
        call("GetSmartInfo", R"({"domain":0,"id":256})"),
        ok(R"({"status":true,"attrs":[)"
           R"({"id":1,"name":"Read Error Rate","flags":11,"current":100,"worst":99,)"
           R"("raw":"00 00 00 00 00 00","threshold":6,"type":"Pre-fail","update":"Always"},)"
           R"({"id":9,"name":"Power-On Hours","flags":50,"current":97,"worst":97,)"
           R"("raw":"34 12 00 00 00 00","threshold":0,"type":"Old_age","update":"Always"},)"
           R"({"id":160,"name":"Unknown Attribute","flags":0,"current":100,"worst":100,)"
           R"("raw":"FF FF FF FF FF FF","threshold":0,"type":"Old_age","update":"Offline"}]})"));
    // Id 0 is a bad parameter, 257 is a disk with SMART off, and 999 is no disk at all; each gets
    // its own reply.
    EXPECT_EQ(call("GetSmartInfo", R"({"domain":0,"id":0})"), kBadParams);
    EXPECT_EQ(call("GetSmartInfo", R"({"domain":0,"id":257})"),
              failed(-32603, "SMART feature not enabled"));
    EXPECT_EQ(call("GetSmartInfo", R"({"domain":0,"id":999})"),
              failed(-32603, "get device info failed"));
}

TEST_F(StoreHttp, SendMailReachesTheServer) {
    // The harness runs several listeners chosen by name ("auth", "optional", "silent"), and both
    // Port and Spooled take that name. Start returns "" on success and a reason otherwise.
    SmtpHarness smtp;
    ASSERT_EQ(smtp.Start(), "") << "the mail test needs /usr/bin/python3 with aiosmtpd";
    // Only the recipient varies between the two calls; the account, sender, subject and body stay
    // fixed.
    auto params = [&](const std::string& to) {
        return R"({"SMTP_Server":"127.0.0.1","SMTP_Port":)" + std::to_string(smtp.Port("auth")) +
               R"(,"Protocol":0,"SMTP_User":"alert","SMTP_Password":"s3cret","Receipient":")" + to +
               R"(","Sender":"raid@example.org","Subject":"Test mail","Body":"It works."})";
    };
    EXPECT_EQ(call("SendMail", params("ops@example.org")), ok("true"));
    // The harness refuses this recipient and the service reports the generic internal error;
    // nothing is spooled for it, which is why exactly one message is expected.
    EXPECT_EQ(call("SendMail", params("reject@example.org")), kFailed);
    const auto spooled = smtp.Spooled("auth");
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(spooled[0].mailFrom, "raid@example.org");
    EXPECT_EQ(spooled[0].rcptTos, std::vector<std::string>{"ops@example.org"});
    EXPECT_EQ(spooled[0].authUser, "alert");
    // Header lines end in CRLF, and a blank line separates them from the body.
    EXPECT_NE(spooled[0].data.find("Subject: Test mail\r\n"), std::string::npos) << spooled[0].data;
    EXPECT_NE(spooled[0].data.find("\r\n\r\nIt works."), std::string::npos) << spooled[0].data;
    // A count still at 1 means neither mail, sent or refused, was logged.
    EXPECT_EQ(call("GetEventLogCount"), ok("1")) << "a test mail is no event";

    // No account given: no login is tried (a missing user is empty, not the text "null").
    EXPECT_EQ(
        call("SendMail", R"({"SMTP_Server":"127.0.0.1","SMTP_Port":)" +
                             std::to_string(smtp.Port("optional")) +
                             R"(,"Receipient":"ops@example.org","Sender":"raid@example.org"})"),
        ok("true"));
    // This listener takes mail without authentication, so an empty authUser shows that no login
    // was tried.
    const auto plain = smtp.Spooled("optional");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].authUser, "");
}

// A body's bare line ends reach the server as CRLF, so a lone "." line is escaped like any other
// and cannot end the message early; an empty Sender goes out as the null reverse path.
TEST_F(StoreHttp, SendMailSendsEveryLineEndAsCrlfAndAnEmptySender) {
    SmtpHarness smtp;
    ASSERT_EQ(smtp.Start(), "") << "the mail test needs /usr/bin/python3 with aiosmtpd";
    const std::string params = R"({"SMTP_Server":"127.0.0.1","SMTP_Port":)" +
                               std::to_string(smtp.Port("optional")) +
                               R"(,"Receipient":"ops@example.org","Sender":"","Subject":"s",)"
                               R"("Body":"one\n.\nRCPT TO:<x@evil.example>\rtwo"})";
    EXPECT_EQ(call("SendMail", params), ok("true"));
    const auto spooled = smtp.Spooled("optional");
    ASSERT_EQ(spooled.size(), 1u);
    EXPECT_EQ(spooled[0].mailFrom, "<>") << "the server's name for the null reverse path";
    EXPECT_EQ(spooled[0].rcptTos, std::vector<std::string>{"ops@example.org"});
    const std::string& data = spooled[0].data;
    EXPECT_NE(data.find("From: <>\r\n"), std::string::npos) << data;
    // The spooled data is the message after the server has undone the dot escaping, so the lone
    // "." comes back as sent and the line after it is still body text. Both the bare "\n" and the
    // bare "\r" became CRLF, and a final CRLF was added.
    EXPECT_EQ(data.substr(data.find("\r\n\r\n") + 4),
              "one\r\n.\r\nRCPT TO:<x@evil.example>\r\ntwo\r\n");
}

// A server that accepts and never answers costs a worker the 10 s connection time-out, not more.
TEST_F(StoreHttp, SendMailToASilentServerEndsAtTheConnectionTimeOut) {
    SmtpHarness smtp;
    ASSERT_EQ(smtp.Start(), "") << "the mail test needs /usr/bin/python3 with aiosmtpd";
    const std::string params = R"({"SMTP_Server":"127.0.0.1","SMTP_Port":)" +
                               std::to_string(smtp.Port("silent")) +
                               R"(,"Receipient":"ops@example.org","Sender":"raid@example.org"})";
    // The silent listener accepts the connection and never speaks, so the call can only fail once
    // the connection time-out runs out.
    EXPECT_EQ(call("SendMail", params), kFailed);
    // libcurl names the limit that ended the try.
    EXPECT_TRUE(std::regex_search(
        service->log(),
        std::regex("fail to send test mail: .*timed out after 10[0-9]{3} milliseconds")))
        << service->log();
}

// curl as a browser's form upload would send it, with a cookie jar of its own.
class Curl {
public:
    // Only a reference to the TempDir is kept, so the directory must outlive this object; the jar
    // and body files live inside it.
    Curl(const TempDir& dir, int port)
        : m_dir(dir), m_base("http://127.0.0.1:" + std::to_string(port)) {}

    struct Result {
        int status = 0;
        std::string body;
    };
    Result run(const std::string& args) const {
        // The old body file is removed first, so a run that writes nothing cannot return the
        // previous body.
        const std::string out = m_dir / "curl.body";
        std::remove(out.c_str());
        // Cookies are read from and written to the same jar, which carries the login's session
        // into later uploads. -w prints only the status code to stdout, which is read through the
        // pipe. The paths are single-quoted, so they must contain no single quote.
        const std::string command = "/usr/bin/curl -s -b '" + (m_dir / "jar") + "' -c '" +
                                    (m_dir / "jar") + "' -o '" + out + "' -w '%{http_code}' " +
                                    args;
        Result r;
        if (FILE* p = popen(command.c_str(), "r")) {
            char code[16] = {};
            // If curl prints nothing, the status stays 0 and the test comparison fails.
            if (std::fgets(code, sizeof code, p) != nullptr) r.status = std::atoi(code);
            pclose(p);
        }
        r.body = readFile(out);
        return r;
    }
    Result login() const {
        // Logs in as admin with the empty starting password.
        return run(
            "-H 'Content-Type: application/json' -d "
            "'{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"Login\","
            "\"params\":{\"username\":\"admin\",\"password\":\"\"}}' " +
            m_base + "/");
    }
    Result upload(const std::string& path, const std::string& file) const {
        // -F sends a multipart form with one field named "file", as a browser form upload does.
        return run("-F 'file=@" + file + ";type=application/octet-stream' " + m_base + path);
    }

private:
    const TempDir& m_dir;
    std::string m_base;
};

std::string writeImage(const TempDir& dir, const std::string& name, const fwtest::Bytes& image) {
    std::string path = dir / name;
    // The temporary stream is flushed and closed at the end of this statement, before the path is
    // returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    return path;
}

TEST_F(StoreHttp, FirmwareUploadedWithCurl) {
    TempDir dir;
    Curl curl(dir, port);
    const fwtest::Bytes boot = fwtest::patterned(3000, 1);
    const fwtest::Bytes main = fwtest::patterned(1024, 2);
    // Boot at offset 0x1000 and main at 0x8000, with ids kIdFirst and kFwAnyId.
    const std::string good = writeImage(
        dir, "good.bin",
        fwtest::buildImage({{{boot, 0x1000}, {main, 0x8000}}, {{kIdFirst, kFwAnyId}}, {}}));
    const std::string foreign = writeImage(
        dir, "foreign.bin", fwtest::buildImage({{{boot, 0}}, {{kIdFirst, kIdSecond + 1}}, {}}));
    const std::string tooFar = writeImage(
        dir, "toofar.bin",
        fwtest::buildImage({{{main, 0}, {main, kFlashSize}}, {{kFwAnyId, kFwAnyId}}, {}}));
    // Flipping one bit at byte 100 after the image is built spoils it; it is expected to come back
    // as "unknown file format".
    fwtest::Bytes broken = fwtest::buildImage({{{boot, 0}}, {{kFwAnyId, kFwAnyId}}, {}});
    broken[100] ^= 0x80;
    const std::string corrupt = writeImage(dir, "corrupt.bin", broken);

    const std::string unauthorized =
        R"({"jsonrpc":"2.0","error":{"code":401,"message":"Unauthorized"}})";
    // Without a session the reply is HTTP 200 with a 401 in the JSON body, and that body has no id
    // member.
    Curl::Result anonymous = curl.upload("/fwupdate/0/0", good);
    EXPECT_EQ(anonymous.status, 200);
    EXPECT_EQ(anonymous.body, unauthorized);

    ASSERT_EQ(curl.login().status, 200);
    // The file members are references to the path strings above, which outlive the array.
    const struct {
        const char* path;
        const std::string& file;
        int status;
        std::string body;
    } rows[] = {
        {"/fwupdate/0/0", good, 200, R"({"jsonrpc":"2.0","result":true})"},
        {"/fwupdate/0/0", foreign, 200,
         R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"file is not compatible with current device"}})"},
        {"/fwupdate/0/0", tooFar, 200,
         R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"download error"}})"},
        {"/fwupdate/0/0", corrupt, 200,
         R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"unknown file format"}})"},
        {"/fwupdate/0/7", good, 200,
         R"({"jsonrpc":"2.0","error":{"code":-32603,"message":"fail to get PCI ID"}})"},
        {"/fwupdate/x/0", good, 400, ""},
        {"/fwupdate/0/-", good, 400, ""},
        {"/fwupdate/10/0", good, 400, ""},
        {"/fwupdate/0/0/", good, 400, ""},
        {"/fwupdate/", good, 400, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.path) + " " + row.file);
        Curl::Result r = curl.upload(row.path, row.file);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.body, row.body);
    }
    // A count of 2 means the fixture's login and curl's login, and none of the uploads was logged.
    EXPECT_EQ(call("GetEventLogCount"), ok("2")) << "the two logins only";
}

TEST_F(StoreHttp, AnUploadOverTheBoundIsRefusedUnread) {
    TempDir dir;
    Curl curl(dir, port);
    const std::string big = dir / "big.bin";
    {
        std::ofstream out(big, std::ios::binary);
        // 65 MiB in all, which is larger than 67108864, the largest length the intake test treats
        // as within bound.
        const std::string mib(1 << 20, '\x5A');
        for (int i = 0; i < 65; ++i) out << mib;
    }
    // Without a session the body is not even looked at: no 413, the refusal of the session.
    Curl::Result anonymous = curl.upload("/fwupdate/0/0", big);
    EXPECT_EQ(anonymous.status, 200);
    EXPECT_EQ(anonymous.body, R"({"jsonrpc":"2.0","error":{"code":401,"message":"Unauthorized"}})");

    ASSERT_EQ(curl.login().status, 200);
    Curl::Result r = curl.upload("/fwupdate/0/0", big);
    // Even after login the body is refused with 413 and an empty reply, and the service goes on
    // serving.
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body, "");
    // The service goes on serving.
    EXPECT_EQ(call("GetEventLogCount"), ok("2"));
}

}  // namespace
}  // namespace svctest
