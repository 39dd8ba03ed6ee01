/*
 * Maps the problems a user must resolve to and from their stored strings, and recognises them in
 * upload reply headers and transfer errors. Input that matches no known problem yields nothing.
 */
#include "kit/photobackup/PhotoBackupIssue.h"

namespace tovrin {

namespace {

constexpr std::int64_t userAuthenticationRequired = -1013;

}

std::string_view rawValue(PhotoBackupIssue issue)
{
    // Every value but insufficientStorage takes the second string, so a new enumerator needs its
    // own branch here.
    return issue == PhotoBackupIssue::insufficientStorage ? "insufficientStorage" : "authenticationRequired";
}

std::optional<PhotoBackupIssue> photoBackupIssue(std::string_view rawValue)
{
    if (rawValue == "insufficientStorage")
        return PhotoBackupIssue::insufficientStorage;
    if (rawValue == "authenticationRequired")
        return PhotoBackupIssue::authenticationRequired;
    return std::nullopt;
}

std::optional<PhotoBackupIssue> photoBackupIssue(const std::optional<std::map<std::string, std::string>>& responseHeaders)
{
    if (!responseHeaders)
        return std::nullopt;
    auto found = responseHeaders->find("x-tovrin-photo-backup-error");
    // The header spells its value with a hyphen, unlike the raw string, so the two are not
    // interchangeable.
    if (found == responseHeaders->end() || found->second != "insufficient-storage")
        return std::nullopt;
    return PhotoBackupIssue::insufficientStorage;
}

std::optional<PhotoBackupIssue> photoBackupIssue(const std::optional<PlatformError>& error)
{
    // Error codes have meaning only within their domain, so both must match.
    if (error && error->domain == urlErrorDomain && error->code == userAuthenticationRequired)
        return PhotoBackupIssue::authenticationRequired;
    return std::nullopt;
}

}
