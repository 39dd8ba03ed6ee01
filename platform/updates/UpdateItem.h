#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovrin::platform::updates {

// One entry of the update feed.
struct UpdateItem {
    std::string version;       // the machine version: the build number as the feed writes it
    std::int64_t build = 0;    // `version` parsed
    std::string shortVersion;  // the display version; `version` when the feed gives none
    std::string url;           // the archive; empty for an information-only item
    std::uint64_t length = 0;  // the archive's announced size; 0 when not announced
    std::string edSignature;   // base64 of the archive's ed25519 signature
    std::optional<std::string> informationURL;
    bool informationOnly = false;  // nothing to install, only a page to read
    std::optional<std::string> description;
    std::optional<std::string> descriptionFormat;
};

}
