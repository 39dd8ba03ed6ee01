#include "kit/api/URLText.h"

#include <curl/curl.h>

#include <memory>

namespace tovrin::Tovrind {

namespace {

struct URLHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using URLHandle = std::unique_ptr<CURLU, URLHandleDeleter>;

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

// A placeholder base under which relative references are checked; it never leaves this file.
constexpr const char* referenceBase = "http://reference.invalid/";

bool isASCIILetter(char character)
{
    return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z');
}

// libcurl takes any scheme text as given, so its grammar is checked here.
bool isValidScheme(std::string_view scheme)
{
    if (scheme.empty() || !isASCIILetter(scheme.front()))
        return false;
    for (char character : scheme) {
        bool allowed = isASCIILetter(character) || (character >= '0' && character <= '9') || character == '+' || character == '-' ||
                       character == '.';
        if (!allowed)
            return false;
    }
    return true;
}

// libcurl reads C strings: text with a NUL inside would be checked only up to the NUL.
bool set(CURLU* handle, CURLUPart part, std::string_view value, unsigned int flags)
{
    if (value.find('\0') != std::string_view::npos)
        return false;
    return curl_url_set(handle, part, std::string(value).c_str(), flags) == CURLUE_OK;
}

}

std::optional<std::string> parsedURLText(std::string_view text)
{
    URLHandle handle(curl_url());
    if (!handle || !set(handle.get(), CURLUPART_URL, referenceBase, 0))
        return std::nullopt;
    if (!set(handle.get(), CURLUPART_URL, text, CURLU_NON_SUPPORT_SCHEME))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> urlFromComponents(std::string_view scheme, std::string_view host, std::int64_t port,
                                             std::string_view path)
{
    if (!isValidScheme(scheme) || port < 1 || port > 65535)
        return std::nullopt;
    URLHandle handle(curl_url());
    if (!handle)
        return std::nullopt;
    bool formed = set(handle.get(), CURLUPART_SCHEME, scheme, CURLU_NON_SUPPORT_SCHEME) && set(handle.get(), CURLUPART_HOST, host, 0) &&
                  set(handle.get(), CURLUPART_PORT, std::to_string(port), 0) &&
                  (path.empty() || set(handle.get(), CURLUPART_PATH, path, CURLU_URLENCODE));
    if (!formed)
        return std::nullopt;
    char* url = nullptr;
    if (curl_url_get(handle.get(), CURLUPART_URL, &url, 0) != CURLUE_OK)
        return std::nullopt;
    CurlText owned(url);
    std::string text(owned.get());
    // libcurl writes "/" for a URL without a path; the address has none when no path was given.
    if (path.empty() && text.ends_with('/'))
        text.pop_back();
    return text;
}

}
