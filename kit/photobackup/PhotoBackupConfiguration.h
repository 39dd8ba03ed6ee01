#pragma once

#include "core/JsonForward.h"
#include "kit/photobackup/PhotoBackupSource.h"
#include "kit/photobackup/PhotoBackupUploadRequest.h"

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// Where a client backs photos up to: the device, its backup source, the upload address and
// what may be uploaded over which network. A configuration whose address fails the upload
// rule is still a record; only the rules and the store refuse it.
struct PhotoBackupConfiguration {
    std::string deviceId;
    std::string uploadBaseURL;
    PhotoBackupSource source;
    bool includePhotos = false;
    bool includeVideos = false;
    bool allowsCellularAccess = false;

    // The upload address is plain http to a dotted-quad address in 100.64.0.0/10; its port and
    // path are not examined.
    bool hasValidUploadBaseURL() const;

    // Whether the request may be sent: a valid upload address, the configured cellular flag,
    // an "Authorization" of exactly "Bearer <token>", and the upload address's origin.
    bool isValidUploadRequest(const PhotoBackupUploadRequest& request, std::string_view bearerToken) const;

    // A copy of the request aimed at the upload address's scheme, host and port, keeping its
    // own path, query and fragment, with the configured cellular flag; nothing when either URL
    // does not serve. User information is dropped when the host changes.
    std::optional<PhotoBackupUploadRequest> retargetedUploadRequest(const PhotoBackupUploadRequest& request) const;

    static PhotoBackupConfiguration fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const PhotoBackupConfiguration&, const PhotoBackupConfiguration&) = default;
};

}
