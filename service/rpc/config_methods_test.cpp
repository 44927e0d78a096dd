/*
 * Drives the configuration RPC methods (SetPassword, GetConfig, SetConfig, GetDomainConfig and
 * SetDomainConfig) through the StoreMethods fixture. rpc() returns the reply text, which is
 * compared with ok() or error(). storedNode() and configFile() read what the configuration store
 * holds. events() reads the event log. emulator(n) and requests(n, type) stand in for domain n's
 * controller and the requests sent to it. The tests check the rule that a refused or failed call
 * writes nothing, records nothing and leaves the file's bytes as they were.
 */
#include <gtest/gtest.h>

#include <thread>

#include "store_methods_fixture.h"

namespace rpctest {
namespace {

class ConfigMethods : public StoreMethods {};

// A JSON object cut off after its first member. Loading it leaves the store unreadable rather than
// empty.
const char kUnparsable[] = R"({"password": "x",)";

// SetPassword checks "new" before it compares "old". A missing or non-text "new" therefore returns
// kRpcBadParams with no message, and the caller sees the default "internal server error". Only a
// mismatched, missing or non-text "old" gets "wrong password". The comparison is byte for byte, so
// a one-letter case change fails.
TEST_F(ConfigMethods, SetPasswordChecksTheOldOneAndRecordsOnlyAChange) {
    loadConfig(R"({"password":"old-secret"})");
    const struct {
        const char* name;
        value params;
        std::string reply;
    } refused[] = {
        {"new missing", {{"old", "old-secret"}}, error(kRpcBadParams, "internal server error")},
        {"new not a text",
         {{"old", "old-secret"}, {"new", 1234}},
         error(kRpcBadParams, "internal server error")},
        {"old differs",
         {{"old", "old-secreT"}, {"new", "n"}},
         error(kRpcBadParams, "wrong password")},
        {"old missing", {{"new", "n"}}, error(kRpcBadParams, "wrong password")},
        {"old not a text",
         {{"old", nullptr}, {"new", "n"}},
         error(kRpcBadParams, "wrong password")},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rpc("SetPassword", row.params), row.reply);
    }
    // Refusals happen before the write and before useraction::record, so the log stays empty.
    EXPECT_TRUE(events().empty()) << "a refused change is no user action";
    EXPECT_EQ(storedNode("password"), "old-secret");

    EXPECT_EQ(rpc("SetPassword", {{"old", "old-secret"}, {"new", "n\xc3\xa9w"}}), ok("true"));
    EXPECT_EQ(storedNode("password"), "n\xc3\xa9w");
    // The new password takes effect at once: login with the old one fails and login with the new
    // one gets a session.
    EXPECT_TRUE(testServices().login("admin", "old-secret").empty());
    EXPECT_FALSE(testServices().login("admin", "n\xc3\xa9w").empty());
    auto log = events();
    // A successful change is recorded exactly once, with type 1, code 109, and empty devname and
    // data.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, 1);
    EXPECT_EQ(log[0].code, 109);
    EXPECT_EQ(log[0].devname, "");
    EXPECT_EQ(log[0].data, "");
}

// With no config file, FindString reports kMissing and the stored password is the empty string.
// Only "" is accepted as the old password.
TEST_F(ConfigMethods, SetPasswordWithoutAConfigFileStartsFromTheEmptyOne) {
    EXPECT_EQ(rpc("SetPassword", {{"old", "x"}, {"new", "first"}}),
              error(kRpcBadParams, "wrong password"));
    EXPECT_EQ(rpc("SetPassword", {{"old", ""}, {"new", "first"}}), ok("true"));
    EXPECT_EQ(storedNode("password"), "first");
}

// The symlink points into a folder that does not exist. Reading it gives kMissing, and SetString
// cannot create the file. That is the kRpcFailed path, taken after the old password has already
// matched.
TEST_F(ConfigMethods, APasswordThatCannotBeWrittenIsAFailureAndNoChange) {
    // config.json links into a folder that does not exist: it reads as missing (the empty
    // password), and no new file can be made there.
    std::filesystem::remove(dir() + "/config.json");
    std::filesystem::create_symlink(dir() + "/gone/config.json", dir() + "/config.json");
    // Reloaded so the store sees the link instead of the file it had before.
    testServices().config.Load(dir());
    EXPECT_EQ(rpc("SetPassword", {{"old", ""}, {"new", "n"}}),
              error(kRpcFailed, "internal server error"));
    EXPECT_TRUE(events().empty()) << "the password did not change";
    EXPECT_FALSE(testServices().login("admin", "").empty());
}

// Each method reaches a store read or write that fails. SetPassword stops at kUnreadable and
// GetConfig at GetValue. SetConfig and SetDomainConfig pass their checks and fail at SetValue.
// SetConfig fails before the SMART interval is taken over, so it stays 0. SetDomainConfig sends no
// key to the controller, because only "domain" is given.
TEST_F(ConfigMethods, AnUnreadableStoreFailsEveryStoreMethodAndRecordsNothing) {
    loadConfig(kUnparsable);
    const std::string failed = error(kRpcFailed, "internal server error");
    EXPECT_EQ(rpc("SetPassword", {{"old", "x"}, {"new", "y"}}), failed);
    EXPECT_EQ(rpc("GetConfig", {{"key", "settings"}}), failed);
    EXPECT_EQ(rpc("SetConfig", {{"settings", {{"SMARTInterval", 5}}}}), failed);
    EXPECT_EQ(testServices().smartInterval.load(), 0);
    EXPECT_EQ(rpc("SetDomainConfig", {{"domain", 0}}), failed);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(configFile(), kUnparsable) << "the broken file is never replaced";
}

// An absent section reads as null and is returned as an empty object. A missing or 0 ServerPort in
// "settings" is replaced by the port the service runs on. A port that is set, like 8080, is left
// alone. A call with no "key" reads as an absent section. Non-null sections, such as the empty
// list of tasks, come back as stored.
TEST_F(ConfigMethods, GetConfigGivesTheSectionAndThePortInUse) {
    testServices().port = 61234;
    EXPECT_EQ(rpc("GetConfig", {{"key", "settings"}}), ok(R"({"ServerPort":61234})"));
    EXPECT_EQ(rpc("GetConfig", {{"key", "tasks"}}), ok("{}")) << "absent: an empty object";
    EXPECT_EQ(rpc("GetConfig"), ok("{}"));

    loadConfig(R"({"settings":{"ServerPort":0,"SMARTInterval":30},"tasks":[],)"
               R"("email_notification":{},"domain0":{"HBAMode":1}})");
    EXPECT_EQ(rpc("GetConfig", {{"key", "settings"}}),
              ok(R"({"ServerPort":61234,"SMARTInterval":30})"));
    EXPECT_EQ(rpc("GetConfig", {{"key", "tasks"}}), ok("[]"));
    EXPECT_EQ(rpc("GetConfig", {{"key", "email_notification"}}), ok("{}"));
    EXPECT_EQ(rpc("GetConfig", {{"key", "domain0"}}), ok(R"({"HBAMode":1})"));

    loadConfig(R"({"settings":{"RestrictLocal":1,"ServerPort":8080}})");
    EXPECT_EQ(rpc("GetConfig", {{"key", "settings"}}),
              ok(R"({"RestrictLocal":1,"ServerPort":8080})"));
}

// The name "password" is refused before the store is read, so the reply cannot hold the secret.
// The stored value stays untouched.
TEST_F(ConfigMethods, GetConfigNeverGivesThePassword) {
    loadConfig(R"({"password":"Top-Secret-1","settings":{"ServerPort":8080}})");
    const std::string reply = rpc("GetConfig", {{"key", "password"}});
    EXPECT_EQ(reply, error(kRpcBadParams, "the password cannot be read"));
    EXPECT_EQ(reply.find("Top-Secret-1"), std::string::npos);
    EXPECT_EQ(storedNode("password"), "Top-Secret-1");
}

// Non-object params are refused with the dispatcher's own message, before the handler runs. Each
// known section replaces the stored one whole. Unknown top-level keys like "other" are ignored,
// and other stored keys like "password" are kept. The running SMART interval follows only a stored
// "settings".
TEST_F(ConfigMethods, SetConfigStoresEachSectionWholeAndTakesOverTheSmartInterval) {
    loadConfig(R"({"password":"p","settings":{"ServerPort":8080,"RestrictLocal":1}})");
    EXPECT_EQ(rpc("SetConfig", value::array()), error(kRpcBadParams, "params must be an object"));
    EXPECT_EQ(rpc("SetConfig", "settings"), error(kRpcBadParams, "params must be an object"));

    const value settings = {{"SMARTInterval", 60}, {"ServerPort", 9000}};
    const value tasks = value::array({{{"domain", 0}, {"type", 1}, {"date", 1760000000}}});
    const value mail = {{"SMTP_Server", "mail.example"}, {"Receipients", value::array()}};
    EXPECT_EQ(
        rpc("SetConfig",
            {{"settings", settings}, {"tasks", tasks}, {"email_notification", mail}, {"other", 1}}),
        ok("true"));
    EXPECT_EQ(storedNode("settings"), settings) << "replaced whole: RestrictLocal is gone";
    EXPECT_EQ(storedNode("tasks"), tasks);
    EXPECT_EQ(storedNode("email_notification"), mail);
    EXPECT_EQ(storedNode("other"), nullptr);
    EXPECT_EQ(storedNode("password"), "p");
    EXPECT_EQ(testServices().smartInterval.load(), 60);

    // Without "settings" the running interval stays.
    EXPECT_EQ(rpc("SetConfig", {{"tasks", value::array()}}), ok("true"));
    EXPECT_EQ(testServices().smartInterval.load(), 60);
    EXPECT_EQ(storedNode("tasks"), value::array());

    // Text values pass the check as integers. The test expects "0x1E" to be stored and to set the
    // interval to 30. A "settings" with no SMARTInterval sets it to 0.
    EXPECT_EQ(rpc("SetConfig", {{"settings", {{"SMARTInterval", "0x1E"}}}}), ok("true"));
    EXPECT_EQ(testServices().smartInterval.load(), 30);
    EXPECT_EQ(rpc("SetConfig", {{"settings", value::object()}}), ok("true"));
    EXPECT_EQ(testServices().smartInterval.load(), 0);
}

// A second thread polls smartInterval while 20 SetConfig calls store 10 and 5 in turn. Any value
// other than 0, 5 or 10 would be kept in seen. The last call (i = 19, odd) stores 5.
TEST_F(ConfigMethods, SmartIntervalChangesWhileTheSchedulerReadsIt) {
    std::atomic<bool> done{false};
    int seen = 0;
    std::thread scheduler([&] {
        while (!done.load()) {
            const int v = testServices().smartInterval.load();
            if (v != 0 && v != 5 && v != 10) seen = v;
        }
    });
    for (int i = 0; i < 20; ++i) {
        const int interval = (i % 2) ? 5 : 10;
        ASSERT_EQ(rpc("SetConfig", {{"settings", {{"SMARTInterval", interval}}}}), ok("true"));
    }
    done = true;
    scheduler.join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(testServices().smartInterval.load(), 5);
}

// Only keys the controller answers appear, as int32 values. A stored 0xFFFFFFFF therefore reads
// back as -1. GetDomainConfig does not check the domain's range, so a domain that does not exist
// gives an empty object. So does a failing read of every key, and the call still succeeds.
TEST_F(ConfigMethods, GetDomainConfigReportsTheKeysTheControllerAnswers) {
    EXPECT_EQ(rpc("GetDomainConfig", {{"domain", 0}}),
              ok(R"({"HBAMode":0,"RebuildPriority":50,"AutoRebuild":1,"IgnoreRebuildErrors":0,)"
                 R"("DiskIdleTimer":0,"SpinupCount":2,"SpinupDelay":3,"BBUTempThreshold":60})"));
    emulator(1).Modify([](emu::State& s) {
        s.config.erase("HBAMode");
        s.config.erase("SpinupDelay");
        s.config["BBUTempThreshold"] = 0xFFFFFFFFu;
    });
    EXPECT_EQ(rpc("GetDomainConfig", {{"domain", 1}}),
              ok(R"({"RebuildPriority":50,"AutoRebuild":1,"IgnoreRebuildErrors":0,)"
                 R"("DiskIdleTimer":0,"SpinupCount":2,"BBUTempThreshold":-1})"));
    EXPECT_EQ(rpc("GetDomainConfig", {{"domain", 9}}), ok("{}")) << "no such domain";
    emulator(0).InjectFault({ARK_REQ_GET_CONFIG_INT});
    EXPECT_EQ(rpc("GetDomainConfig", {{"domain", 0}}), ok("{}"));
}

// Values go through json::toUInt, so "0" sends 0 and true sends 1. Only the three keys present
// reach domain 1's controller, and none reach domain 0. The params are then stored unchanged as
// "domain1", with "domain" and the unknown "comment" included. A later call replaces the section
// whole.
TEST_F(ConfigMethods, SetDomainConfigSetsThePresentKeysThenStoresTheParams) {
    const value params = {{"domain", 1},
                          {"RebuildPriority", 80},
                          {"AutoRebuild", "0"},
                          {"SpinupCount", true},
                          {"comment", "kept"}};
    EXPECT_EQ(rpc("SetDomainConfig", params), ok("true"));
    const auto config = emulator(1).Snapshot().config;
    EXPECT_EQ(config.at("RebuildPriority"), 80u);
    EXPECT_EQ(config.at("AutoRebuild"), 0u);
    EXPECT_EQ(config.at("SpinupCount"), 1u);
    EXPECT_EQ(config.at("HBAMode"), 0u) << "absent keys are not sent";
    EXPECT_EQ(requests(1, ARK_REQ_SET_CONFIG_INT).size(), 3u);
    EXPECT_TRUE(requests(0, ARK_REQ_SET_CONFIG_INT).empty());
    EXPECT_EQ(storedNode("domain1"), params);

    // The next call replaces the section whole.
    EXPECT_EQ(rpc("SetDomainConfig", {{"domain", 1}, {"HBAMode", 1}}), ok("true"));
    EXPECT_EQ(storedNode("domain1"), value({{"domain", 1}, {"HBAMode", 1}}));
    EXPECT_EQ(emulator(1).Snapshot().config.at("HBAMode"), 1u);
}

// The controller keys are sent before the section is stored. The injected fault makes the second
// request fail: the loop stops there with kRpcFailed, the first value has already changed the
// controller, and the old section stays. An out-of-range domain is refused before anything is
// sent.
TEST_F(ConfigMethods, SetDomainConfigStoresNothingWhenTheControllerRefuses) {
    loadConfig(R"({"domain0":{"RebuildPriority":50}})");
    // The second key sent fails: the first has reached the controller, nothing is stored.
    emulator(0).InjectFault({ARK_REQ_SET_CONFIG_INT, emu::Fault::Kind::Fail, 2, 1});
    EXPECT_EQ(
        rpc("SetDomainConfig",
            {{"domain", 0}, {"RebuildPriority", 10}, {"AutoRebuild", 0}, {"DiskIdleTimer", 5}}),
        error(kRpcFailed, "internal server error"));
    EXPECT_EQ(requests(0, ARK_REQ_SET_CONFIG_INT).size(), 2u) << "stops at the first failure";
    EXPECT_EQ(storedNode("domain0"), value({{"RebuildPriority", 50}}));

    EXPECT_EQ(rpc("SetDomainConfig", {{"domain", 7}, {"HBAMode", 1}}),
              error(kRpcBadParams, "no such domain"));
    EXPECT_EQ(storedNode("domain7"), nullptr);

    for (const value& params : {value(nullptr), value(5), value::array({1, 2})}) {
        SCOPED_TRACE(json::dump(params));
        // Called directly, without the dispatcher, which would refuse 5 and the list itself and
        // pass null on. This shows the handler's own object check.
        Reply r = call(fnSetDomainConfig, params);
        EXPECT_EQ(r.code, kRpcBadParams);
    }
    EXPECT_EQ(storedNode("domain0"), value({{"RebuildPriority", 50}}));
}

// Every row is refused with kRpcBadParams and its check's message. After each row the file's bytes
// must match the original. For SetConfig, every section is checked before any is stored. For
// SetDomainConfig, the domain range and checkDomainSettings run before any key is sent, so no SET
// request reaches domain 0.
TEST_F(ConfigMethods, WhatCannotBeReadBackIsRefusedAndNothingIsWritten) {
    const std::string before =
        R"({"password":"p","settings":{"ServerPort":8080},"tasks":[],"domain0":{"HBAMode":0}})";
    loadConfig(before.c_str());
    struct Case {
        const char* method;
        value params;
        const char* message;
    };
    const Case cases[] = {
        {"SetConfig", {{"settings", 1e+30}}, "settings must be an object"},
        {"SetConfig",
         {{"settings", {{"ServerPort", 70000}}}},
         "settings.ServerPort must be an integer from 1 to 65535"},
        {"SetConfig",
         {{"settings", {{"ServerPort", 0}}}},
         "settings.ServerPort must be an integer from 1 to 65535"},
        {"SetConfig",
         {{"settings", {{"ServerPort", "80x"}}}},
         "settings.ServerPort must be an integer from 1 to 65535"},
        {"SetConfig",
         {{"settings", {{"RestrictLocal", 2}}}},
         "settings.RestrictLocal must be an integer from 0 to 1"},
        {"SetConfig",
         {{"settings", {{"SMARTInterval", 1.5}}}},
         "settings.SMARTInterval must be an integer from 0 to 525600"},
        {"SetConfig",
         {{"settings", {{"SMARTInterval", -1}}}},
         "settings.SMARTInterval must be an integer from 0 to 525600"},
        // A bad later section stops the earlier good one too.
        {"SetConfig",
         {{"settings", {{"ServerPort", 9000}}}, {"tasks", {{"type", 1}}}},
         "tasks must be a list"},
        {"SetConfig", {{"tasks", value::array({1})}}, "tasks[0] must be an object"},
        {"SetConfig",
         {{"tasks", value::array({{{"type", 9}}})}},
         "tasks[0].type must be an integer from 1 to 4"},
        {"SetConfig",
         {{"tasks", value::array({{{"id", -1}}})}},
         "tasks[0].id must be an integer from 0 to 4294967295"},
        {"SetConfig",
         {{"email_notification", value::array()}},
         "email_notification must be an object"},
        {"SetConfig",
         {{"email_notification", {{"SMTP_Port", 65536}}}},
         "email_notification.SMTP_Port must be an integer from 0 to 65535"},
        {"SetConfig",
         {{"email_notification", {{"Protocol", 3}}}},
         "email_notification.Protocol must be an integer from 0 to 2"},
        {"SetConfig",
         {{"email_notification", {{"Sender", 5}}}},
         "email_notification.Sender must be a text"},
        {"SetConfig",
         {{"email_notification", {{"Receipients", {{"email", "a@b"}}}}}},
         "email_notification.Receipients must be a list"},
        {"SetConfig",
         {{"email_notification", {{"Receipients", value::array({{{"enable", 1}}})}}}},
         "email_notification.Receipients[0].enable must be true or false"},
        {"SetDomainConfig", {{"domain", 2147483647}}, "no such domain"},
        {"SetDomainConfig", {{"domain", -1}, {"HBAMode", 1}}, "no such domain"},
        {"SetDomainConfig",
         {{"domain", 0}, {"RebuildPriority", -5}},
         "RebuildPriority must be an integer from 0 to 4294967295"},
        {"SetDomainConfig",
         {{"domain", 0}, {"DiskIdleTimer", "ten"}},
         "DiskIdleTimer must be an integer from 0 to 4294967295"},
        {"SetDomainConfig",
         {{"domain", 0}, {"HBAMode", value::object()}},
         "HBAMode must be an integer from 0 to 4294967295"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + json::dump(c.params));
        EXPECT_EQ(rpc(c.method, c.params), error(kRpcBadParams, c.message));
        EXPECT_EQ(configFile(), before);
    }
    EXPECT_TRUE(requests(0, ARK_REQ_SET_CONFIG_INT).empty()) << "no controller was changed";
}

}  // namespace
}  // namespace rpctest
