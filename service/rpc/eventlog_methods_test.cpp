/*
 * Tests the event-log JSON-RPC methods (GetEventLogCount, GetEventLog and ClearEventLog) end to
 * end through the dispatcher, with a live session and an event log in the test's own folder.
 * Entries are added straight to the shared test services' logger, then read back as reply text or
 * as parsed arrays. The tests cover newest-first paging and every field of an entry, the ranges
 * that are refused, clearing, and two failure paths: a clear the database refuses and a closed
 * log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "log.h"
#include "raw_db.h"
#include "store_methods_fixture.h"

namespace rpctest {
namespace {

class EventLogMethods : public StoreMethods {
protected:
    // An ASSERT inside this void helper ends only the helper, not the calling test, when Add
    // fails.
    void add(int type, int code, const char* devname, const char* data) {
        ASSERT_TRUE(testServices().eventLogger.Add(EventLogEntry(type, code, devname, data)));
    }
};

TEST_F(EventLogMethods, EmptyLogCountsZeroAndListsAnEmptyList) {
    EXPECT_EQ(rpc("GetEventLogCount"), ok("0"));
    EXPECT_EQ(rpc("GetEventLog", {{"start", 0}, {"length", 10}}), ok("[]"));
    EXPECT_EQ(rpc("GetEventLog"), ok("[]")) << "missing start and length read 0";
}

TEST_F(EventLogMethods, ListsEventsNewestFirstWithEveryField) {
    add(1, 101, "admin", "");
    add(3, 7, "[1/1] MODEL_SERIAL", "detail");
    add(2, 23, "DataVault", "x");
    EXPECT_EQ(rpc("GetEventLogCount"), ok("3"));

    // Calls the handler directly, not through the dispatcher, so the result can be inspected as an
    // array rather than compared as text.
    Reply page = call(fnGetEventLog, {{"start", 0}, {"length", 2}});
    ASSERT_EQ(page.code, kRpcOk);
    ASSERT_TRUE(page.result.is_array());
    ASSERT_EQ(page.result.size(), 2u);
    const value& newest = page.result[0];
    // The time is set when the entry is added, so it is read back and spliced into the expected
    // text; the other fields are checked in order: type, code, devname, data.
    const int64_t time = newest["time"].get<int64_t>();
    EXPECT_GT(time, 1700000000);
    EXPECT_EQ(json::dump(newest), R"({"time":)" + std::to_string(time) +
                                      R"(,"type":2,"code":23,"devname":"DataVault","data":"x"})");
    // The second newest entry is the one added with code 7.
    EXPECT_EQ(page.result[1]["code"], 7);

    // A start given as text is accepted like a number; with three entries, start 2 leaves only the
    // oldest, and length 100 is cut to what remains.
    Reply rest = call(fnGetEventLog, {{"start", "2"}, {"length", 100}});
    ASSERT_EQ(rest.code, kRpcOk);
    ASSERT_EQ(rest.result.size(), 1u);
    EXPECT_EQ(rest.result[0]["devname"], "admin");
    EXPECT_EQ(rest.result[0]["data"], "");

    // A start equal to the count is past the end but gives an empty list, not an error.
    EXPECT_EQ(rpc("GetEventLog", {{"start", 3}, {"length", 5}}), ok("[]")) << "past the end";
}

TEST_F(EventLogMethods, RefusesNegativeHugeAndOverlongRanges) {
    add(1, 101, "admin", "");
    const struct {
        const char* name;
        value params;
    } rows[] = {
        {"negative start", {{"start", -1}, {"length", 10}}},
        {"negative length", {{"start", 0}, {"length", -1}}},
        {"negative length as text", {{"start", 0}, {"length", "-5"}}},
        {"length over 100", {{"start", 0}, {"length", 101}}},
        {"length that wraps to 1 in 32 bits", {{"start", 0}, {"length", 4294967297LL}}},
        {"start that wraps to 0 in 32 bits", {{"start", 4294967296LL}, {"length", 1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every refused range gets kRpcBadParams, yet the message is the same generic text used
        // for failures.
        EXPECT_EQ(rpc("GetEventLog", row.params), error(kRpcBadParams, "internal server error"));
    }
    // 100 is the largest length accepted.
    Reply most = call(fnGetEventLog, {{"start", 0}, {"length", 100}});
    EXPECT_EQ(most.code, kRpcOk);
    EXPECT_EQ(most.result.size(), 1u);
}

TEST_F(EventLogMethods, ClearEmptiesTheLog) {
    add(1, 101, "admin", "");
    add(1, 102, "admin", "");
    EXPECT_EQ(rpc("ClearEventLog"), ok("true"));
    EXPECT_EQ(rpc("GetEventLogCount"), ok("0"));
    EXPECT_EQ(rpc("GetEventLog", {{"start", 0}, {"length", 10}}), ok("[]"));
}

TEST_F(EventLogMethods, AClearTheDatabaseRefusesIsAFailureLoggedWithItsReason) {
    add(1, 101, "admin", "");
    add(1, 102, "admin", "");
    // A second connection to the same database file adds a trigger that aborts every delete, so
    // the clear fails inside the database with the trigger's message.
    RawDb other(dir() + "/eventlog.db");
    ASSERT_EQ(other.Exec("CREATE TRIGGER keep BEFORE DELETE ON events_v1 BEGIN "
                         "SELECT RAISE(ABORT, 'the log is kept'); END"),
              SQLITE_OK);
    const std::string logPath = dir() + "/service.log";
    // The service log is opened only around the call, so the file holds that call's output, and it
    // is closed before the file is read back.
    ASSERT_EQ(logOpen(logPath.c_str()), 0);
    const std::string reply = rpc("ClearEventLog");
    logClose();
    EXPECT_EQ(reply, error(kRpcFailed, "internal server error"));
    // The refused delete removed nothing, so both entries remain.
    EXPECT_EQ(rpc("GetEventLogCount"), ok("2")) << "nothing was removed";
    std::stringstream log;
    log << std::ifstream(logPath).rdbuf();
    EXPECT_NE(log.str().find("<11>"), std::string::npos) << "error level: " << log.str();
    EXPECT_NE(log.str().find("event log: fail to clear events: the log is kept\n"),
              std::string::npos)
        << log.str();
}

// Closing the logger makes every method fail with kRpcFailed instead of reporting zero entries or
// an empty list.
TEST_F(EventLogMethods, AClosedLogIsAFailureNotAnEmptyOne) {
    testServices().eventLogger.Close();
    EXPECT_EQ(rpc("GetEventLogCount"), error(kRpcFailed, "internal server error"));
    EXPECT_EQ(rpc("GetEventLog", {{"start", 0}, {"length", 10}}),
              error(kRpcFailed, "internal server error"));
    EXPECT_EQ(rpc("ClearEventLog"), error(kRpcFailed, "internal server error"));
}

}  // namespace
}  // namespace rpctest
