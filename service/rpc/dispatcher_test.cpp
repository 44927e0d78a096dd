/*
 * Runs runRpcCall against a FakeRpcContext: its cookies and peer are the request's input, and its
 * set map collects the cookies handlers set. The fixture gives each test its own temporary folder
 * for the event log and config.json. It reloads the configuration from there, so each test starts
 * with no password file and therefore the empty password. The tests cover the order of the
 * dispatcher's checks (method, session, lookup, params), Login and Logout with their cookies and
 * events, and the per-address login lock.
 */
#include "dispatcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fake_rpc_context.h"
#include "test_services.h"

namespace {

// The test services with its configuration and event log in a folder of the test's own.
class Dispatcher : public testing::Test {
protected:
    // mkdtemp makes a fresh folder, so tests never share a log or config. loadConfig(nullptr)
    // writes no file, so the empty password applies until a test loads one.
    void SetUp() override {
        char tmpl[] = "/tmp/dispatcher_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_TRUE(testServices().eventLogger.Open(dir + "/eventlog.db"));
        loadConfig(nullptr);
    }
    // The log is closed before the folder is removed, so the next SetUp opens a new file.
    void TearDown() override {
        testServices().eventLogger.Close();
        std::filesystem::remove_all(dir);
    }
    // With text, config.json is rewritten first. Either way the store reloads from the folder.
    void loadConfig(const char* text) {
        if (text != nullptr) std::ofstream(dir + "/config.json") << text;
        testServices().config.Load(dir);
    }
    // Starts from the same reply object newRpcReply builds, so each check sees "jsonrpc" already
    // set.
    value call(const value& request) {
        value reply = value::object();
        reply["jsonrpc"] = "2.0";
        runRpcCall(request, ctx, reply);
        return reply;
    }
    // ctx.set is cleared so the sid returned comes from this login only. An error reply gives "",
    // and a success gives the session id cookie, which the tests expect to be 32 characters.
    std::string login(const char* user, const char* password) {
        ctx.set.clear();
        value reply = call({{"jsonrpc", "2.0"},
                            {"id", 1},
                            {"method", "Login"},
                            {"params", {{"username", user}, {"password", password}}}});
        if (!reply.contains("result")) return "";
        return ctx.set["sid"];
    }
    std::vector<EventLogEntry> events() {
        std::vector<EventLogEntry> out;
        testServices().eventLogger.Get(0, 100, [&](const EventLogEntry& e) { out.push_back(e); });
        return out;
    }

    std::string dir;
    FakeRpcContext ctx;
};

// The checks run in a fixed order. The method is checked first, then the session, then the table
// lookup. An unknown method without a session therefore gets 401, not "method unknown". Only the
// exact names Login and GetServerInfo skip the session, so "login" is refused. "id" is copied only
// when the request is an object holding one.
TEST_F(Dispatcher, RefusalsBeforeAnyHandlerRuns) {
    struct Row {
        const char* name;
        value request;
        int code;
        const char* message;
    };
    const Row rows[] = {
        {"no method", {{"id", 3}}, -32601, "no method specified"},
        {"not an object", value::array({1, 2}), -32601, "no method specified"},
        {"method number", {{"id", 3}, {"method", 5}}, -32601, "method value is not string"},
        {"method null", {{"id", 3}, {"method", nullptr}}, -32601, "method value is not string"},
        {"method list", {{"method", {"Login"}}}, -32601, "method value is not string"},
        {"no session", {{"id", 3}, {"method", "Logout"}}, 401, "Unauthorized"},
        {"unknown without session", {{"method", "NoSuchThing"}}, 401, "Unauthorized"},
        {"case matters", {{"method", "login"}}, 401, "Unauthorized"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        value reply = call(r.request);
        EXPECT_EQ(reply["jsonrpc"], "2.0");
        ASSERT_TRUE(reply.contains("error")) << reply.dump();
        EXPECT_FALSE(reply.contains("result"));
        EXPECT_EQ(reply["error"]["code"], r.code);
        EXPECT_EQ(reply["error"]["message"], r.message);
        EXPECT_EQ(reply.contains("id"), r.request.is_object() && r.request.contains("id"));
    }
}

// Lists, text, numbers and booleans as params get -32602 before any handler runs, even for the
// methods that need no session. No cookie is set or cleared, the session survives the Logout
// calls, and nothing is recorded.
TEST_F(Dispatcher, ParamsThatAreNotAnObjectAreRefusedBeforeTheHandler) {
    const std::string sid = login("admin", "");
    ASSERT_EQ(sid.size(), 32u);
    const size_t recorded = events().size();
    const value shapes[] = {value::array({"admin", ""}), "admin", 7, true, false, 0.5};
    for (const char* method : {"Login", "Logout", "GetServerInfo"}) {
        for (const auto& params : shapes) {
            SCOPED_TRACE(std::string(method) + " " + params.dump());
            ctx.cookies = {{"sid", sid}, {"uid", "admin"}};
            ctx.set.clear();
            value reply = call({{"id", 5}, {"method", method}, {"params", params}});
            EXPECT_EQ(reply.dump(), R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,)"
                                    R"("message":"params must be an object"}})");
            EXPECT_TRUE(ctx.set.empty()) << "no cookie set or cleared";
        }
    }
    EXPECT_TRUE(testServices().sessions.Check(sid)) << "no Logout ran";
    EXPECT_EQ(events().size(), recorded) << "nothing recorded";
    // Absent, null and an object still reach the handler.
    const value reached[] = {{{"method", "GetServerInfo"}},
                             {{"method", "GetServerInfo"}, {"params", nullptr}},
                             {{"method", "GetServerInfo"}, {"params", value::object()}}};
    for (const auto& request : reached) {
        EXPECT_TRUE(call(request).contains("result")) << request.dump();
    }
}

// Needs no cookies. The string id is echoed back as it was sent, and the keys keep the order
// jsonrpc, id, result.
TEST_F(Dispatcher, ServerInfoNeedsNoSessionAndKeepsTheId) {
    value reply = call({{"jsonrpc", "2.0"}, {"id", "abc"}, {"method", "GetServerInfo"}});
    EXPECT_EQ(reply.dump(),
              R"({"jsonrpc":"2.0","id":"abc","result":{"version":"2.0.264",)"
              R"("title":"RAID Management Console","logo":"morvi.svg","os":"Linux"}})");
}

// With no config file, the empty password logs in and sets the uid cookie. Logout overwrites the
// sid cookie with "invalid" and ends the session, so a second Logout fails the session check. Both
// the login and the logout are recorded, each naming admin.
TEST_F(Dispatcher, LoginLogoutRoundTrip) {
    std::string sid = login("admin", "");
    ASSERT_EQ(sid.size(), 32u) << "no password configured: the empty one";
    EXPECT_EQ(ctx.set["uid"], "admin");

    ctx.cookies = {{"sid", sid}, {"uid", "admin"}};
    value unknown = call({{"method", "NoSuchThing"}, {"id", 7}});
    EXPECT_EQ(unknown["error"]["code"], -32601);
    EXPECT_EQ(unknown["error"]["message"], "method unknown");

    ctx.set.clear();
    value out = call({{"method", "Logout"}, {"id", 8}});
    EXPECT_EQ(out.dump(), R"({"jsonrpc":"2.0","id":8,"result":true})");
    EXPECT_EQ(ctx.set["sid"], "invalid");
    EXPECT_FALSE(testServices().sessions.Check(sid));

    value again = call({{"method", "Logout"}});
    EXPECT_EQ(again["error"]["code"], 401) << "the session is gone";

    auto log = events();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].code, 102);
    EXPECT_EQ(log[0].devname, "admin");
    EXPECT_EQ(log[1].code, 101);
    EXPECT_EQ(log[1].type, 1);
    EXPECT_EQ(log[1].devname, "admin");
}

// Names with a NUL inside, or a prefix or extension of a real name, match neither the session
// exemption nor the method table. The whole string, bytes after a NUL included, is compared.
TEST_F(Dispatcher, MethodNamesCompareWhole) {
    using namespace std::string_literals;
    const std::string sid = login("admin", "");
    ASSERT_EQ(sid.size(), 32u);
    const std::string names[] = {"GetServerInfo\0x"s, "GetDomainCount\0"s, "Logout\0Logout"s,
                                 "GetServerInf"s, "GetServerInfoX"s};
    for (const auto& name : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        ctx.cookies.clear();
        value refused = call({{"method", name}});
        EXPECT_EQ(refused["error"]["code"], 401) << "no session: only the exact names pass";
        ctx.cookies = {{"sid", sid}};
        value reply = call({{"method", name}});
        EXPECT_FALSE(reply.contains("result")) << reply.dump();
        EXPECT_EQ(reply["error"]["code"], -32601);
        EXPECT_EQ(reply["error"]["message"], "method unknown");
    }
    EXPECT_TRUE(testServices().sessions.Check(sid)) << "no Logout ran";
}

// Every failed login returns 401 with the generic message and sets no cookie. That includes a
// wrong case in the user name and missing or null params. Only the final good login adds an event.
TEST_F(Dispatcher, LoginFailures) {
    loadConfig(R"({"password":"s3cret"})");
    struct Row {
        const char* name;
        value params;
    };
    const Row rows[] = {
        {"wrong password", {{"username", "admin"}, {"password", "S3cret"}}},
        {"user case", {{"username", "Admin"}, {"password", "s3cret"}}},
        {"empty password", {{"username", "admin"}, {"password", ""}}},
        {"password not text", {{"username", "admin"}, {"password", 5}}},
        {"no password", {{"username", "admin"}}},
        {"no params", nullptr},
    };
    int client = 10;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ctx.set.clear();
        // Each from its own address: none of them reaches the failed-login lock.
        ctx.peer = "192.0.2." + std::to_string(++client);
        value reply = call({{"method", "Login"}, {"params", r.params}});
        EXPECT_EQ(reply["error"]["code"], 401);
        EXPECT_EQ(reply["error"]["message"], "internal server error");
        EXPECT_TRUE(ctx.set.empty());
    }
    EXPECT_EQ(login("admin", "s3cret").size(), 32u);
    EXPECT_EQ(events().size(), 1u) << "only the good login is recorded";
}

// The first delay is set to ten minutes, so the lock cannot expire during the test. After five
// failures from one peer, both a wrong and the right password get the lock message and nothing is
// recorded. Another peer still logs in. The delay is restored because testServices() is shared
// across tests.
TEST_F(Dispatcher, LoginLockedPerAddressAfterFiveFailures) {
    loadConfig(R"({"password":"s3cret"})");
    // Long enough that the lock cannot pass during the test.
    testServices().sessions.Throttle().SetFirstDelay(10 * 60 * 1000);
    auto attempt = [&](const char* peer, const char* password) {
        ctx.peer = peer;
        ctx.set.clear();
        return call({{"method", "Login"},
                     {"id", 4},
                     {"params", {{"username", "admin"}, {"password", password}}}});
    };
    for (int i = 0; i < 5; ++i) {
        value reply = attempt("198.51.100.7", "guess");
        EXPECT_EQ(reply["error"]["message"], "internal server error") << "failure " << i + 1;
    }
    for (const char* password : {"guess", "s3cret"}) {
        value reply = attempt("198.51.100.7", password);
        EXPECT_EQ(reply.dump(), R"({"jsonrpc":"2.0","id":4,"error":{"code":401,)"
                                R"("message":"too many failed logins, try again later"}})");
        EXPECT_TRUE(ctx.set.empty());
    }
    EXPECT_TRUE(events().empty());

    value other = attempt("198.51.100.8", "s3cret");
    EXPECT_TRUE(other.contains("result")) << other.dump();
    EXPECT_EQ(ctx.set["sid"].size(), 32u);
    EXPECT_EQ(events().size(), 1u);
    testServices().sessions.Throttle().SetFirstDelay(LoginThrottle::kFirstDelayMs);
}

// A config cut short makes the password unreadable, and login then fails instead of falling back
// to the empty password. A readable config without the key does fall back.
TEST_F(Dispatcher, LoginFailsWhenTheConfigurationCannotBeRead) {
    loadConfig("{\"password\": ");
    EXPECT_EQ(login("admin", ""), "");
    loadConfig(R"({"settings":{}})");
    EXPECT_EQ(login("admin", "").size(), 32u) << "a missing key is the empty password";
}

}  // namespace
