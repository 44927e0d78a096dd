#pragma once

#include <string_view>

// The HTTP statuses the service answers with, and the route prefix of firmware uploads.
namespace http {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kPayloadTooLarge = 413;
constexpr int kUriTooLong = 414;
constexpr int kNotImplemented = 501;
constexpr int kVersionNotSupported = 505;

// The empty replies the intake sends itself, rendered once at start-up; it refuses to start
// without every one of them.
constexpr int kIntakeStatuses[] = {kBadRequest, kMethodNotAllowed, kPayloadTooLarge,
                                   kUriTooLong, kNotImplemented,   kVersionNotSupported};

// Every path under it is the upload route.
constexpr std::string_view kUploadPrefix = "/fwupdate/";

inline bool isUploadPath(std::string_view path) {
    return path.substr(0, kUploadPrefix.size()) == kUploadPrefix;
}

}  // namespace http
