#pragma once

#include "core/JsonForward.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::Tovrind {

// One application installed on a device, as apps.list lists it. It carries the application's
// default password: neither record has stream output, and their debug descriptions leave the
// password out.
struct AppSummary {
    // Default sign-in data of the application.
    struct Credentials {
        std::optional<std::string> defaultUsername = std::nullopt;
        std::optional<std::string> defaultPassword = std::nullopt;
        std::optional<bool> showBeforeOpen = std::nullopt;

        std::string debugDescription() const;

        static Credentials fromJson(const json::Json& object);
        json::Json toJson() const;
        bool operator==(const Credentials&) const = default;
    };

    std::string id;
    std::optional<std::string> name = std::nullopt;
    std::optional<std::string> version = std::nullopt;
    std::optional<std::string> icon = std::nullopt;
    // Carried unread.
    std::optional<std::string> state = std::nullopt;
    std::optional<double> progress = std::nullopt;
    std::optional<std::int64_t> port = std::nullopt;
    std::optional<std::string> path = std::nullopt;
    std::optional<bool> torOnly = std::nullopt;
    // Carried unread: the caller of webURL chooses the scheme.
    std::optional<bool> requiresHttps = std::nullopt;
    std::optional<Credentials> credentials = std::nullopt;

    // The icon's URL text when it parses as a URL; it is not resolved against any host.
    std::optional<std::string> iconURL() const;
    // The application's web interface on `host`: nothing without a port, for a Tor-only
    // application, or when the parts cannot form a URL (a port outside 0-65535 among them).
    std::optional<std::string> webURL(std::string_view host, std::string_view scheme) const;
    AppSummary withoutCredentials() const;

    std::string debugDescription() const;

    static AppSummary fromJson(const json::Json& object);
    json::Json toJson() const;
    bool operator==(const AppSummary&) const = default;
};

// The body of apps.hideCredentialsBeforeOpen.
struct HideCredentialsInput {
    std::string appId;
    bool value = false;

    json::Json toJson() const;
};

}
