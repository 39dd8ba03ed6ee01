/*
 * Converts application records to and from JSON, derives URLs from them and describes them for
 * debugging. Only id is required on reading; the other fields stay optional, and each use decides
 * what absence means. The JSON form keeps the default password, while the debug form shows only
 * whether there is one, so the two must not be swapped in logs.
 */
#include "kit/api/records/AppSummary.h"

#include "core/Json.h"
#include "kit/api/transport/URLText.h"

namespace tovrin::Tovrind {

namespace {

// The quotes keep a real value apart from a missing one: the text none prints as "none" in quotes,
// an absent text as none without them.
std::string described(const std::optional<std::string>& text)
{
    return text ? "\"" + *text + "\"" : "none";
}

std::string described(const std::optional<bool>& flag)
{
    return flag ? (*flag ? "true" : "false") : "none";
}

}

std::string AppSummary::Credentials::debugDescription() const
{
    // The password is tested for presence only, so an empty one also prints as redacted.
    return "Credentials(defaultUsername: " + described(defaultUsername) +
           ", defaultPassword: " + (defaultPassword ? "<redacted>" : "none") + ", showBeforeOpen: " + described(showBeforeOpen) + ")";
}

AppSummary::Credentials AppSummary::Credentials::fromJson(const json::Json& object)
{
    return Credentials{json::optional<std::string>(object, "defaultUsername"), json::optional<std::string>(object, "defaultPassword"),
                       json::optional<bool>(object, "showBeforeOpen")};
}

json::Json AppSummary::Credentials::toJson() const
{
    // Writes the password in clear, unlike debugDescription.
    json::Json object = json::Json::object();
    json::putOptional(object, "defaultUsername", defaultUsername);
    json::putOptional(object, "defaultPassword", defaultPassword);
    json::putOptional(object, "showBeforeOpen", showBeforeOpen);
    return object;
}

std::optional<std::string> AppSummary::iconURL() const
{
    return icon ? parsedURLText(*icon) : std::nullopt;
}

std::optional<std::string> AppSummary::webURL(std::string_view host, std::string_view scheme) const
{
    // A missing torOnly counts as false, so only an explicit true suppresses the URL.
    if (!port || torOnly.value_or(false))
        return std::nullopt;
    std::string webPath;
    // Adds the leading slash when it is missing: "admin" becomes "/admin", "/admin" stays as it
    // is, and an absent or empty path leaves webPath empty.
    if (path && !path->empty())
        webPath = path->starts_with('/') ? *path : "/" + *path;
    // The port goes on as the 64-bit number that was read, with no range check before this call.
    return urlFromComponents(scheme, host, *port, webPath);
}

AppSummary AppSummary::withoutCredentials() const
{
    // Works on a copy, so this record keeps its credentials. Equality includes credentials, so the
    // copy differs from a record that had them.
    AppSummary summary = *this;
    summary.credentials.reset();
    return summary;
}

std::string AppSummary::debugDescription() const
{
    return "AppSummary(id: \"" + id + "\", name: " + described(name) + ", port: " + (port ? std::to_string(*port) : "none") +
           ", path: " + described(path) + ", credentials: " + (credentials ? credentials->debugDescription() : "none") + ")";
}

AppSummary AppSummary::fromJson(const json::Json& object)
{
    // Filled by position: neighbours such as name and version share a type, so a swapped pair
    // would still compile and put values in the wrong fields.
    return AppSummary{json::required<std::string>(object, "id"),        json::optional<std::string>(object, "name"),
                      json::optional<std::string>(object, "version"),   json::optional<std::string>(object, "icon"),
                      json::optional<std::string>(object, "state"),     json::optional<double>(object, "progress"),
                      json::optional<std::int64_t>(object, "port"),     json::optional<std::string>(object, "path"),
                      json::optional<bool>(object, "torOnly"),          json::optional<bool>(object, "requiresHttps"),
                      json::optional<Credentials>(object, "credentials")};
}

json::Json AppSummary::toJson() const
{
    json::Json object{{"id", id}};
    json::putOptional(object, "name", name);
    json::putOptional(object, "version", version);
    json::putOptional(object, "icon", icon);
    json::putOptional(object, "state", state);
    json::putOptional(object, "progress", progress);
    json::putOptional(object, "port", port);
    json::putOptional(object, "path", path);
    json::putOptional(object, "torOnly", torOnly);
    json::putOptional(object, "requiresHttps", requiresHttps);
    json::putOptional(object, "credentials", credentials);
    return object;
}

json::Json HideCredentialsInput::toJson() const
{
    // value is written even when it is false.
    return json::Json{{"appId", appId}, {"value", value}};
}

}
