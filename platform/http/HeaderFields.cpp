/*
 * Gives requests and replies one header lookup that ignores ASCII letter case, over lists that
 * keep their fields in order.
 */
#include "platform/http/Request.h"
#include "platform/http/Response.h"

#include <algorithm>

namespace tovrin::platform::http {

namespace {

bool sameField(std::string_view left, std::string_view right)
{
    // Only A to Z are folded, whatever the locale; texts of different length never match.
    return std::ranges::equal(left, right, [](char a, char b) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

std::optional<std::string> find(const std::vector<std::pair<std::string, std::string>>& fields, std::string_view field)
{
    // The first match wins, so a repeated field's later values are not seen.
    for (const auto& [name, value] : fields)
        if (sameField(name, field))
            return value;
    return std::nullopt;
}

}

void Request::setValue(std::string value, std::string_view field)
{
    // Every duplicate goes and the new field joins the end: setting A in "A, B, a" leaves "B, A".
    std::erase_if(headerFields, [&](const auto& entry) { return sameField(entry.first, field); });
    headerFields.emplace_back(std::string(field), std::move(value));
}

std::optional<std::string> Request::value(std::string_view field) const
{
    return find(headerFields, field);
}

std::optional<std::string> Response::value(std::string_view field) const
{
    return find(headerFields, field);
}

}
