#pragma once

#include <cstdint>
#include <functional>

// What may become of a request, from its head, its session and the body limits. The intake
// asks before it holds a body; the worker asks again for what only it sees (an upload's
// session, a length the engine was not told to take). The session is asked only when the answer
// depends on it, since asking keeps it alive.
enum class Admission {
    Serve,
    Unauthorized,  // the JSON-RPC "Unauthorized" reply
    ParseError,    // the JSON-RPC "Parse error" reply
    TooLarge,      // an empty 413
};

enum class AdmissionStage {
    Head,    // the intake, before the body is read
    Worker,  // the dispatcher, the upload's path already found good
};

struct RequestFacts {
    bool post = false;
    bool upload = false;           // a POST under the upload prefix
    bool overBound = false;        // its body is above what any request may send
    bool overSessionless = false;  // its body is above what a request without a session may send
};

Admission admitRequest(const RequestFacts& facts, AdmissionStage stage,
                       const std::function<bool()>& liveSession);
