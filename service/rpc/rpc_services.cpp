/*
 * Checks a login against the stored password and opens a session on a match; liveSession gates
 * routes on the session cookie.
 */
#include "rpc_services.h"

#include "config_store.h"
#include "session_table.h"

std::string loginSession(RpcServices& services, const std::string& user,
                         const std::string& password) {
    std::string configured;
    switch (services.config.FindString(configured, "password")) {
        case ConfigRead::kFound:
            break;
        case ConfigRead::kMissing:
            configured.clear();
            break;
        // Unreadable configuration refuses every login, while a missing password lets the empty
        // password match.
        case ConfigRead::kUnreadable:
            return "";
    }
    if (user != "admin" || password != configured) return "";
    return services.sessions.Create();
}

bool liveSession(RpcServices& services, const char* sid) {
    return sid != nullptr && services.sessions.Check(sid);
}
