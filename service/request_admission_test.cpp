/*
 * Runs admitRequest over a table of request shapes, at the intake and at the worker, and records
 * each call of the session callback. Each case gives the facts, the stage, the callback's answer,
 * the expected admission and whether the session must be asked. The loop counts calls through the
 * callback. A case that expects no question fails if the session is asked, and a case that expects
 * one fails if it is asked twice.
 */
#include "request_admission.h"

#include <gtest/gtest.h>

namespace {

constexpr AdmissionStage kHead = AdmissionStage::Head;
constexpr AdmissionStage kWorker = AdmissionStage::Worker;

TEST(RequestAdmission, SessionBeforeSizeAndOnlyLargeBodiesAtTheHead) {
    RequestFacts call{.post = true};
    RequestFacts upload{.post = true, .upload = true};
    RequestFacts get{};
    // Sets only overSessionless: the body is above the sessionless limit but still within the
    // bound.
    auto large = [](RequestFacts f) {
        f.overSessionless = true;
        return f;
    };
    // Sets both flags, since a body above the bound is also above the sessionless limit.
    auto over = [](RequestFacts f) {
        f.overSessionless = true;
        f.overBound = true;
        return f;
    };
    struct Case {
        const char* name;
        RequestFacts facts;
        AdmissionStage stage;
        bool live;
        Admission expect;
        bool asksSession;
    };
    const Case cases[] = {
        {"a small call", call, kHead, false, Admission::Serve, false},
        {"a small upload waits for the worker", upload, kHead, false, Admission::Serve, false},
        {"a large call without a session", large(call), kHead, false, Admission::ParseError, true},
        {"a large call with one", large(call), kHead, true, Admission::Serve, true},
        {"a large GET without a session", large(get), kHead, false, Admission::TooLarge, true},
        {"a large upload without a session", large(upload), kHead, false, Admission::Unauthorized,
         true},
        {"a large upload with one", large(upload), kHead, true, Admission::Serve, true},
        {"a call above the bound, even with a session", over(call), kHead, true,
         Admission::TooLarge, false},
        {"an upload above the bound without a session", over(upload), kHead, false,
         Admission::Unauthorized, true},
        {"an upload above the bound with one", over(upload), kHead, true, Admission::TooLarge,
         true},
        {"the worker: an upload without a session", upload, kWorker, false, Admission::Unauthorized,
         true},
        {"the worker: an upload with one", upload, kWorker, true, Admission::Serve, true},
        {"the worker: an upload above the bound without a session", over(upload), kWorker, false,
         Admission::Unauthorized, true},
        {"the worker: an upload above the bound with one", over(upload), kWorker, true,
         Admission::TooLarge, true},
        {"the worker: a call above the bound", over(call), kWorker, false, Admission::TooLarge,
         false},
        {"the worker: a large call, held already", large(call), kWorker, false, Admission::Serve,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        // The callback counts its calls and answers the case's live value, so the check below sees
        // how often the session was asked.
        Admission got = admitRequest(c.facts, c.stage, [&] {
            ++asked;
            return c.live;
        });
        EXPECT_EQ(got, c.expect);
        // Asking keeps a session alive, so it is asked once at most, and only when it matters.
        EXPECT_EQ(asked, c.asksSession ? 1 : 0);
    }
}

}  // namespace
