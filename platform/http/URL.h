#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin::platform::http {

// An absolute URL, parsed once. Only what requests need of it is offered.
class URL {
public:
    // Nothing when the text is not an absolute URL with a scheme.
    static std::optional<URL> parse(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    // The host without the brackets of an IPv6 literal; nothing when the URL has none.
    const std::optional<std::string>& host() const { return host_; }
    // The port written in the URL, else the scheme's default.
    int port() const { return port_; }

    // The same URL with another host; nothing when that host does not fit in a URL.
    std::optional<URL> withHost(std::string_view host) const;

private:
    URL() = default;

    std::string text_;
    std::string scheme_;
    std::optional<std::string> host_;
    int port_ = 0;
};

}
