#include "app/state/SMBURL.h"

#include "core/AsciiCase.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace tovrin {

std::optional<std::string> smbURL(std::string_view host, std::string_view sharename)
{
    while (host.ends_with('.'))
        host.remove_suffix(1);
    if (host.empty())
        return std::nullopt;
    boost::urls::url url;
    url.set_scheme("smb");
    url.set_host_address(host);
    // A host that had to be percent-encoded names no server: "evil.example/x" or "a b".
    if (url.host_type() == boost::urls::host_type::name && url.encoded_host() != host)
        return std::nullopt;
    url.set_path("/" + std::string(sharename));
    return std::string(url.buffer());
}

std::optional<SMBShare> smbShareOf(std::string_view text)
{
    auto parsed = boost::urls::parse_uri(text);
    if (!parsed || asciiLowercased(parsed->scheme()) != "smb" || !parsed->has_authority())
        return std::nullopt;
    std::string host = parsed->host_address();
    if (host.empty())
        return std::nullopt;
    // "/photos/" names the share "photos", as its last component does without the slash.
    std::string sharename;
    for (auto segment : parsed->segments())
        if (!segment.empty())
            sharename = segment;
    if (sharename.empty())
        return std::nullopt;
    return SMBShare{std::move(host), std::move(sharename)};
}

}
