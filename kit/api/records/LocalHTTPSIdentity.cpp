/*
 * Reads the id and certificate text, both required; the PEM is not parsed here.
 */
#include "kit/api/records/LocalHTTPSIdentity.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

LocalHTTPSIdentity LocalHTTPSIdentity::fromJson(const json::Json& object)
{
    return LocalHTTPSIdentity{json::required<std::string>(object, "id"), json::required<std::string>(object, "caCertificate")};
}

}
