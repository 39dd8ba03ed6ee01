#include "kit/photobackup/ParsedURL.h"

#include <boost/url/parse.hpp>

namespace tovrin {

std::optional<boost::urls::url_view> parseURL(std::string_view text)
{
    auto parsed = boost::urls::parse_uri_reference(text);
    if (!parsed)
        return std::nullopt;
    // After an authority the path is empty or starts with "/". Boost.URL 1.81 takes the
    // dotted-quad prefix of "1.2.3.4.5" as the host and leaves ".5" as a path; such text is
    // no URL, and must not pass for one with the host 1.2.3.4.
    auto path = parsed->encoded_path();
    if (parsed->has_authority() && !path.empty() && !path.starts_with('/'))
        return std::nullopt;
    return *parsed;
}

bool hasHost(const boost::urls::url_view& url)
{
    return url.has_authority() && !url.encoded_host().empty();
}

}
