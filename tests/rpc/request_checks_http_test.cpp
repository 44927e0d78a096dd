// What a request must be before anything runs, through real HTTP against the emulator build of
// the service: calls from pages of other sites, Host names of a loopback-only service, and
// "params" that are not an object.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace svctest {
namespace {

using nlohmann::json;

// A POST of `body` to `path` with the given field lines (each ending in CRLF) after Host.
HttpReply post(int port, const std::string& host, const std::string& fields,
               const std::string& body, const std::string& path = "/",
               const std::string& contentType = "text/plain") {
    // Builds the request by hand so the test controls every header: Host is left out when `host`
    // is empty, `fields` go between Host and Connection, and Content-Length is the byte size of
    // `body`.
    std::string request = "POST " + path + " HTTP/1.1\r\n";
    if (!host.empty()) request += "Host: " + host + "\r\n";
    request += fields + "Connection: close\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return httpRaw(port, request);
}

// Posts through httpPost with the session cookie. parse has exceptions off, so a body that is not
// JSON gives a discarded value instead of throwing.
json call(int port, const std::string& cookie, const json& request) {
    HttpReply r = httpPost(port, "/", request.dump(), cookie);
    return json::parse(r.body, nullptr, false);
}

// The names of domain 0's arrays, by id.
std::vector<std::string> arrayNames(int port, const std::string& cookie) {
    // One GetLDList, then one GetVDInfo per listed id. Each id must be an array, because its
    // "array"."aname" is read. The list serves as a before-and-after snapshot showing that a
    // refused request changed nothing.
    std::vector<std::string> names;
    json list = call(port, cookie, {{"method", "GetLDList"}, {"params", {{"domain", 0}}}});
    for (const auto& id : list["result"]) {
        json info =
            call(port, cookie, {{"method", "GetVDInfo"}, {"params", {{"domain", 0}, {"id", id}}}});
        names.push_back(info["result"]["array"]["aname"].get<std::string>());
    }
    return names;
}

int firstArray(int port, const std::string& cookie) {
    // Returns 0 when domain 0 has no arrays; callers assert against 0, so 0 is read as none.
    json list = call(port, cookie, {{"method", "GetLDList"}, {"params", {{"domain", 0}}}});
    return list["result"].empty() ? 0 : list["result"][0].get<int>();
}

// A complete SetArrayName request for domain 0, dumped to text for the raw posts below.
std::string renameBody(int id, const std::string& name) {
    return json{{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "SetArrayName"},
                {"params", {{"domain", 0}, {"id", id}, {"name", name}}}}
        .dump();
}

TEST(CrossSite, PostsFromAnotherOriginRunNothing) {
    ConsoleService svc;
    ASSERT_TRUE(svc.ready);
    // Logs in with the fresh service's empty password; no cookie is needed yet.
    HttpReply in = httpPost(svc.port, "/",
                            R"({"method":"Login","params":{"username":"admin","password":""}})");
    const std::string sid = setCookie(in, "sid");
    ASSERT_EQ(sid.size(), 32u) << in.body;
    // Header names are looked up in lower case; both cookies must carry HttpOnly and
    // SameSite=Strict.
    const std::string cookies = in.headers["set-cookie"];
    EXPECT_NE(cookies.find("sid=" + sid + ";Path=/;Version=1;HttpOnly;SameSite=Strict"),
              std::string::npos)
        << cookies;
    EXPECT_NE(cookies.find("uid=admin;Path=/;Version=1;HttpOnly;SameSite=Strict"),
              std::string::npos)
        << cookies;
    const std::string cookie = "sid=" + sid;
    const int id = firstArray(svc.port, cookie);
    ASSERT_NE(id, 0);
    const std::vector<std::string> before = arrayNames(svc.port, cookie);
    // host:port as the service sees itself, used both as Host and inside the allowed Origin.
    const std::string own = "127.0.0.1:" + std::to_string(svc.port);
    const std::string withSid = "Cookie: " + cookie + "\r\n";

    struct Row {
        const char* name;
        std::string fields;
    };
    // Each refused row still sends the valid session cookie, so a 403 can only come from the
    // origin checks. The rows are a foreign host, the "null" origin, the own host on another port,
    // a cross-site fetch mark, and the own Origin paired with Sec-Fetch-Site same-site, which
    // shows that a matching Origin alone is not enough.
    const Row refused[] = {
        {"another origin", "Origin: http://127.0.0.2:61890\r\n"},
        {"null origin", "Origin: null\r\n"},
        {"another port", "Origin: http://127.0.0.1:1\r\n"},
        {"cross-site fetch", "Sec-Fetch-Site: cross-site\r\n"},
        {"own origin but same-site fetch",
         "Origin: http://" + own + "\r\nSec-Fetch-Site: same-site\r\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        HttpReply reply = post(svc.port, own, withSid + r.fields, renameBody(id, "pwned"));
        EXPECT_EQ(reply.status, 403);
        EXPECT_NE(reply.body.find("cross-site request refused"), std::string::npos) << reply.body;
        EXPECT_EQ(reply.headers.count("access-control-allow-origin"), 0u);
        // After each refusal the names are read again to show the rename to "pwned" did not
        // happen.
        EXPECT_EQ(arrayNames(svc.port, cookie), before);
    }
    // The upload route is refused before its body is looked at.
    HttpReply upload = post(svc.port, own, withSid + "Origin: http://127.0.0.2:61890\r\n",
                            "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n"
                            "\r\nnot firmware\r\n--b--\r\n",
                            "/fwupdate/0/0", "multipart/form-data; boundary=b");
    EXPECT_EQ(upload.status, 403);

    // The service's own origin and no Origin at all are served.
    const Row served[] = {
        {"own origin", "Origin: http://" + own + "\r\nSec-Fetch-Site: same-origin\r\n"},
        {"no origin", ""},
    };
    for (const auto& r : served) {
        SCOPED_TRACE(r.name);
        // Each served row renames the first array to the row's own name, so reading it back proves
        // that this request, not an earlier one, ran.
        HttpReply reply = post(svc.port, own, withSid + r.fields, renameBody(id, r.name));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, R"({"jsonrpc":"2.0","id":1,"result":true})");
        EXPECT_EQ(arrayNames(svc.port, cookie).front(), r.name);
    }

    // A preflight is not granted.
    HttpReply preflight =
        httpRaw(svc.port, "OPTIONS / HTTP/1.1\r\nHost: " + own +
                              "\r\nOrigin: http://127.0.0.2:61890\r\n"
                              "Access-Control-Request-Method: POST\r\n"
                              "Access-Control-Request-Headers: x-forwarded-host\r\n"
                              "Connection: close\r\n\r\n");
    EXPECT_NE(preflight.status, 0);
    EXPECT_EQ(preflight.headers.count("access-control-allow-origin"), 0u);
    EXPECT_EQ(preflight.headers.count("access-control-allow-headers"), 0u);
    ASSERT_TRUE(svc.stop());
}

TEST(RestrictLocal, OnlyLoopbackNamesAreAnswered) {
    // RestrictLocal is switched on through a config directory passed as -config. mkdir must create
    // the directory, so the assertion also fails if it already exists.
    TempDir holder;
    const std::string cfg = holder / "cfg";
    ASSERT_EQ(mkdir(cfg.c_str(), 0700), 0);
    writeFile(cfg + "/config.json", R"({"settings":{"RestrictLocal":1}})");
    ConsoleService svc({"-config", cfg});
    ASSERT_TRUE(svc.ready) << svc.log();
    const std::string port = std::to_string(svc.port);
    const std::string login =
        R"({"jsonrpc":"2.0","id":1,"method":"Login","params":{"username":"admin","password":""}})";

    // Names outside loopback: a name with and without the port, and a private address with the
    // port.
    for (const std::string& host :
         std::vector<std::string>{"rebind.example:" + port, "rebind.example", "10.0.0.1:" + port}) {
        SCOPED_TRACE(host);
        // The rebound page's own origin passes the cross-site check; the name does not.
        HttpReply refused = post(svc.port, host, "Origin: http://" + host + "\r\n", login);
        EXPECT_EQ(refused.status, 403);
        EXPECT_NE(refused.body.find("RestrictLocal"), std::string::npos) << refused.body;
        // The refused login hands out no session cookie.
        EXPECT_EQ(setCookie(refused, "sid"), "");
        HttpReply page =
            httpRaw(svc.port, "GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        // A plain GET of the page is refused for the same names, not only JSON-RPC posts.
        EXPECT_EQ(page.status, 403);
    }
    std::string cookie;
    // Served names include localhost without a port and the bracketed IPv6 loopback; `cookie`
    // keeps the sid of the last one for the event check.
    for (const std::string& host : std::vector<std::string>{
             "localhost:" + port, "127.0.0.1:" + port, "localhost", "[::1]:" + port}) {
        SCOPED_TRACE(host);
        HttpReply served = post(svc.port, host, "", login);
        EXPECT_EQ(served.status, 200);
        EXPECT_EQ(served.body, R"({"jsonrpc":"2.0","id":1,"result":true})");
        EXPECT_EQ(setCookie(served, "sid").size(), 32u);
        cookie = "sid=" + setCookie(served, "sid");
    }
    // Only the four served logins ran: one login event each.
    json events = call(svc.port, cookie,
                       {{"method", "GetEventLog"}, {"params", {{"start", 0}, {"length", 100}}}});
    // Code 101 counts logins; exactly four shows that none of the three refused hosts' logins ran.
    int logins = 0;
    for (const auto& e : events["result"]) logins += e["code"] == 101 ? 1 : 0;
    EXPECT_EQ(logins, 4) << events;
    ASSERT_TRUE(svc.stop());
}

TEST(RequestParams, AnythingButAnObjectIsRefusedAndChangesNothing) {
    ConsoleService svc;
    ASSERT_TRUE(svc.ready);
    const std::string cookie = loginCookie(svc.port);
    ASSERT_FALSE(cookie.empty());
    const int id = firstArray(svc.port, cookie);
    ASSERT_NE(id, 0);
    const std::vector<std::string> before = arrayNames(svc.port, cookie);
    // The reply expected whenever params is present but not an object.
    const json notObject = {{"code", -32602}, {"message", "params must be an object"}};

    struct Row {
        const char* name;
        json params;  // "absent" leaves the member out
        json controllerCount;
        json vdInfo;
        json rename;
    };
    // Null, absent and empty params act as domain 0 with id 0: GetVDInfo fails as an internal
    // error, and SetArrayName is refused as a bad parameter.
    const json driverFailed = {{"code", -32603}, {"message", "internal server error"}};
    const json noId = {{"code", -32602}, {"message", "internal server error"}};
    const Row rows[] = {
        {"array", json::array({7, id, "pwned"}), notObject, notObject, notObject},
        {"string", "pwned", notObject, notObject, notObject},
        {"number", 7, notObject, notObject, notObject},
        {"true", true, notObject, notObject, notObject},
        // Every key reads as missing, so 0: domain 0's count, no device 0, no array 0.
        {"null", nullptr, 1, driverFailed, noId},
        {"absent", nullptr, 1, driverFailed, noId},
        {"empty object", json::object(), 1, driverFailed, noId},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // `send` omits params for the "absent" row and returns the error object if there is one,
        // else the result, so one expectation covers both outcomes.
        auto send = [&](const char* method) {
            json request = {{"jsonrpc", "2.0"}, {"id", 2}, {"method", method}};
            if (std::string(r.name) != "absent") request["params"] = r.params;
            json reply = call(svc.port, cookie, request);
            return reply.contains("error") ? reply["error"] : reply["result"];
        };
        EXPECT_EQ(send("GetControllerCount"), r.controllerCount);
        EXPECT_EQ(send("GetVDInfo"), r.vdInfo);
        EXPECT_EQ(send("SetArrayName"), r.rename);
        // After all three calls of a row, the array names must be unchanged, the rename included.
        EXPECT_EQ(arrayNames(svc.port, cookie), before);
    }
    ASSERT_TRUE(svc.stop());
}

}  // namespace
}  // namespace svctest
