#pragma once

#include "core/JsonForward.h"
#include "kit/photobackup/PhotoBackupSource.h"

#include <string>

namespace tovrin::Tovrind {

// A grant the device issued for backing photos up to one source, from
// photos.createBackupGrant. The token is a secret: the record has no stream output, and its
// debug description leaves the token out.
struct PhotoBackupGrant {
    std::string token;
    PhotoBackupSource source;

    std::string debugDescription() const;

    static PhotoBackupGrant fromJson(const json::Json& object);
    bool operator==(const PhotoBackupGrant&) const = default;
};

// The body of photos.createBackupGrant.
struct PhotoBackupGrantInput {
    std::string sourceId;
    std::string suggestedName;

    json::Json toJson() const;
};

}
