#pragma once

#include "kit/photobackup/PlatformError.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// What needs the user; coded as its raw string.
enum class PhotoBackupIssue { insufficientStorage, authenticationRequired };

std::string_view rawValue(PhotoBackupIssue issue);
std::optional<PhotoBackupIssue> photoBackupIssue(std::string_view rawValue);

// The device's storage verdict in an upload reply's headers (the key is matched exactly).
std::optional<PhotoBackupIssue> photoBackupIssue(const std::optional<std::map<std::string, std::string>>& responseHeaders);
// A transfer error that asks the user to sign in again.
std::optional<PhotoBackupIssue> photoBackupIssue(const std::optional<PlatformError>& error);

}
