#include "request_admission.h"

Admission admitRequest(const RequestFacts& facts, AdmissionStage stage,
                       const std::function<bool()>& liveSession) {
    int live = -1;  // not asked yet
    auto anonymous = [&] {
        if (live < 0) live = liveSession() ? 1 : 0;
        return live == 0;
    };
    // The intake judges only bodies it would have to hold; a small one reaches the worker, which
    // checks an upload's path before its session.
    if (stage == AdmissionStage::Head && !facts.overBound && !facts.overSessionless) {
        return Admission::Serve;
    }
    // An upload is refused for its missing session before its size.
    if (facts.upload && anonymous()) return Admission::Unauthorized;
    if (facts.overBound) return Admission::TooLarge;
    // Only logged-in clients send large bodies; nobody else gets to park them in the intake.
    if (stage == AdmissionStage::Head && anonymous()) {
        return facts.post ? Admission::ParseError : Admission::TooLarge;
    }
    return Admission::Serve;
}
