/*
 * Decides whether a configured address may receive photo uploads and whether a request fits it,
 * and re-aims requests at it. Both request functions start from hasValidUploadBaseURL(), so a
 * configuration with an unsuitable address accepts and produces no request. URLs are split by
 * parseURL() into views of the configuration's or request's own strings, and changes are made on
 * an owned copy.
 */
#include "kit/photobackup/PhotoBackupConfiguration.h"

#include "core/AsciiCase.h"
#include "core/Json.h"
#include "kit/devices/AddressRules.h"
#include "kit/photobackup/ParsedURL.h"
#include "kit/photobackup/SameOrigin.h"

#include <boost/url/url.hpp>

namespace tovrin {

bool PhotoBackupConfiguration::hasValidUploadBaseURL() const
{
    auto url = parseURL(uploadBaseURL);
    if (!url || !url->has_scheme() || asciiLowercased(url->scheme()) != "http" || !hasHost(*url))
        return false;
    return isTailscaleAddress(url->encoded_host());
}

bool PhotoBackupConfiguration::isValidUploadRequest(const PhotoBackupUploadRequest& request,
                                                    std::string_view bearerToken) const
{
    // The cellular flags must be equal, so a request that forbids cellular access is refused too
    // when the configuration allows it.
    if (!hasValidUploadBaseURL() || !request.url || request.allowsCellularAccess != allowsCellularAccess)
        return false;
    auto authorization = request.headerFields.find("Authorization");
    // The comparison is exact, including the capital in "Bearer" and the single space.
    if (authorization == request.headerFields.end() || authorization->second != "Bearer " + std::string(bearerToken))
        return false;
    return hasSameOrigin(*request.url, uploadBaseURL);
}

std::optional<PhotoBackupUploadRequest>
PhotoBackupConfiguration::retargetedUploadRequest(const PhotoBackupUploadRequest& request) const
{
    if (!hasValidUploadBaseURL() || !request.url)
        return std::nullopt;
    auto upload = parseURL(uploadBaseURL);
    auto original = parseURL(*request.url);
    if (!upload || !original || !upload->has_scheme() || !hasHost(*upload))
        return std::nullopt;

    std::string joined;
    try {
        // This copy owns its text, so editing it leaves the request's string, which `original`
        // views, untouched.
        boost::urls::url url(*original);
        // Credentials written for one host must not travel to another.
        if (!hasHost(*original) || !equalsIgnoringAsciiCase(original->encoded_host(), upload->encoded_host()))
            url.remove_userinfo();
        url.set_scheme(upload->scheme());
        url.set_encoded_host(upload->encoded_host());
        if (upload->port().empty())
            url.remove_port();
        else
            url.set_port(upload->port());
        joined = url.buffer();
    } catch (const std::exception&) {
        // Boost.URL's setters throw on pieces they cannot accept; callers see that as no result.
        return std::nullopt;
    }
    // Joining does not check that the pieces still form a URL: a relative path without a
    // leading "/" would run into the host ("http://100.64.0.9foo/bar").
    auto result = parseURL(joined);
    if (!result || result->encoded_host() != upload->encoded_host() || result->port() != upload->port())
        return std::nullopt;

    // Other parts of the request, header fields included, are copied as they are, so the token is
    // left for isValidUploadRequest() to check.
    auto retargeted = request;
    retargeted.url = std::move(joined);
    retargeted.allowsCellularAccess = allowsCellularAccess;
    return retargeted;
}

PhotoBackupConfiguration PhotoBackupConfiguration::fromJson(const json::Json& object)
{
    return {
        .deviceId = json::required<std::string>(object, "deviceId"),
        .uploadBaseURL = json::required<std::string>(object, "uploadBaseURL"),
        .source = json::required<PhotoBackupSource>(object, "source"),
        .includePhotos = json::required<bool>(object, "includePhotos"),
        .includeVideos = json::required<bool>(object, "includeVideos"),
        .allowsCellularAccess = json::required<bool>(object, "allowsCellularAccess"),
    };
}

json::Json PhotoBackupConfiguration::toJson() const
{
    return {
        {"deviceId", deviceId},
        {"uploadBaseURL", uploadBaseURL},
        {"source", source.toJson()},
        {"includePhotos", includePhotos},
        {"includeVideos", includeVideos},
        {"allowsCellularAccess", allowsCellularAccess},
    };
}

}
