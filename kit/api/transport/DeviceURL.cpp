#include "kit/api/transport/DeviceURL.h"

#include "kit/devices/AddressRules.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tovrin::Tovrind {

namespace {

// A last label of digits (or 0x and hex digits) makes URL parsers read the whole host as an
// IPv4 address in some other notation: 192.168.1.020 would go to 192.168.1.16.
bool looksNumeric(std::string_view host)
{
    std::string_view last = host.substr(host.rfind('.') + 1);
    if (last.starts_with("0x") || last.starts_with("0X"))
        return std::ranges::all_of(last.substr(2), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return !last.empty() && std::ranges::all_of(last, [](char c) { return c >= '0' && c <= '9'; });
}

bool isURLHost(std::string_view host)
{
    return isIPv4Address(host) || (isValidHostname(host) && !looksNumeric(host));
}

}

std::optional<platform::http::URL> deviceURL(std::string_view scheme, std::string_view host, std::string_view path)
{
    // Discovery hands out fully qualified names such as "tovrin.local."; the name is the same
    // without its one root dot, and only that one is dropped ("a.local.." stays invalid).
    if (host.ends_with('.'))
        host.remove_suffix(1);
    if (!isURLHost(host))
        return std::nullopt;
    return platform::http::URL::parse(std::string(scheme) + std::string(host) + std::string(path));
}

}
