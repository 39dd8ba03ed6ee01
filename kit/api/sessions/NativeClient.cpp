/*
 * Gathers the client description from the main bundle and the running system, and turns it into
 * the JSON object that the sign-in and renewal bodies carry under "client".
 */
#include "kit/api/sessions/NativeClient.h"

#include "core/Json.h"
#include "kit/api/sessions/OperatingSystemVersion.h"
#include "platform/bundle/Bundle.h"

namespace tovrin::Tovrind {

NativeClient NativeClient::current()
{
    const auto& bundle = platform::bundle::Bundle::main();
    return NativeClient{
        .id = "tovrin",
        .platform = "macos",
        .deviceClass = "desktop",
        .appVersion = bundle.shortVersion,
        .appBuild = bundle.version,
        .osVersion = OperatingSystemVersion::running().text(),
    };
}

// Writes all six keys whatever their values: an empty string stays in the object as an empty
// string.
json::Json NativeClient::toJson() const
{
    return json::Json{{"id", id},
                      {"platform", platform},
                      {"deviceClass", deviceClass},
                      {"appVersion", appVersion},
                      {"appBuild", appBuild},
                      {"osVersion", osVersion}};
}

}
