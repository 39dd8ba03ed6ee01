#pragma once

#include "core/JsonForward.h"

#include <string>

namespace tovrin::Tovrind {

// A device's id with its certificate authority as PEM text, from system.localHttpsIdentity.
struct LocalHTTPSIdentity {
    std::string id;
    std::string caCertificate;

    static LocalHTTPSIdentity fromJson(const json::Json& object);
};

}
