/*
 * Reduces a Content-Type header to its bare type for comparison, so "Image/WebP ; q=1" becomes
 * "image/webp".
 */
#include "kit/api/images/MimeType.h"

#include "core/AsciiCase.h"

namespace tovrin::Tovrind {

std::string mimeType(const platform::http::Response& response)
{
    const std::string header = response.value("Content-Type").value_or("");
    std::string_view type = header;
    // Without a ';' find() gives npos, and substr() then keeps the whole text.
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t'))
        type.remove_prefix(1);
    return asciiLowercased(type);
}

}
