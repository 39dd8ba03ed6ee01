#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// Orders header names without regard to ASCII letter case, so that "authorization" finds
// "Authorization".
struct HeaderFieldNameLess {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
};

// An outgoing upload as the upload rules see it. The URL is kept as written; the rules parse it.
struct PhotoBackupUploadRequest {
    std::optional<std::string> url;
    bool allowsCellularAccess = true;
    std::map<std::string, std::string, HeaderFieldNameLess> headerFields;
    std::string httpMethod = "GET";
    std::optional<std::string> httpBody;

    friend bool operator==(const PhotoBackupUploadRequest&, const PhotoBackupUploadRequest&) = default;
};

}
