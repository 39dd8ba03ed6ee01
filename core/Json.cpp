#include "core/Json.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tovrin::json {

namespace {

// Copying and writing a document recurse once per nesting level, so outside input is measured
// first.
bool nestsWithin(std::string_view text, int maximumDepth)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char character : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                inString = false;
            continue;
        }
        switch (character) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maximumDepth)
                return false;
            break;
        case ']':
        case '}': --depth; break;
        default: break;
        }
    }
    return true;
}

// Builds the parsed document. Objects keep their keys in order and find them by a linear search,
// which would make reading a large object quadratic; here an open object that grows past a few
// keys gets an index of them. A repeated key takes its last value, as with nlohmann's own builder.
class DocumentBuilder {
public:
    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& key)
    {
        auto& level = levels_.back();
        level.member = &member(level, key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json document() { return std::move(root_); }

private:
    // An open container; a value put into an object goes to the member its last key named.
    struct Level {
        Json* container;
        std::unordered_map<std::string, std::size_t> positions;
        Json* member = nullptr;
    };

    // The member of the open object that `key` names, added when it is new. A few keys are found
    // sooner by looking at each than through an index, which a reply's thousands of small records
    // would each make and drop.
    static Json& member(Level& level, Json::string_t& key)
    {
        auto& members = level.container->get_ref<Json::object_t&>();
        if (level.positions.empty()) {
            const auto found = std::ranges::find_if(members, [&](const auto& member) { return member.first == key; });
            if (found != members.end())
                return found->second;
            if (members.size() < indexedFrom) {
                members.emplace_back(std::move(key), nullptr);
                return members.back().second;
            }
            for (auto listed = members.begin(); listed != members.end(); ++listed)
                level.positions.emplace(listed->first, std::size_t(listed - members.begin()));
        }
        auto [found, added] = level.positions.try_emplace(key, members.size());
        if (added)
            members.emplace_back(std::move(key), nullptr);
        return (members.begin() + std::ptrdiff_t(found->second))->second;
    }

    Json& place(Json value)
    {
        if (levels_.empty())
            return root_ = std::move(value);
        auto& level = levels_.back();
        if (level.container->is_array()) {
            level.container->push_back(std::move(value));
            return level.container->back();
        }
        return *level.member = std::move(value);
    }
    bool put(Json value)
    {
        place(std::move(value));
        return true;
    }
    // A container's place stays put while it is open: its parent grows only after it closes.
    bool open(Json container)
    {
        levels_.push_back(Level{&place(std::move(container)), {}});
        return true;
    }
    bool close()
    {
        levels_.pop_back();
        return true;
    }

    static constexpr std::size_t indexedFrom = 8;

    Json root_;
    std::vector<Level> levels_;
};

bool holdsOnlyFiniteNumbers(const Json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured())
        return std::ranges::all_of(value, holdsOnlyFiniteNumbers);
    return true;
}

}

std::optional<Json> parse(std::string_view text, int maximumDepth)
{
    if (!nestsWithin(text, maximumDepth))
        return std::nullopt;
    DocumentBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder))
        return std::nullopt;
    return builder.document();
}

std::string text(const Json& value)
{
    if (!holdsOnlyFiniteNumbers(value))
        throw EncodingError("JSON cannot hold a number that is not finite");
    try {
        return value.dump();
    } catch (const Json::exception& error) {
        throw EncodingError(error.what());
    }
}

Json withSortedKeys(const Json& value)
{
    if (value.is_array()) {
        Json sorted = Json::array();
        for (const auto& element : value)
            sorted.push_back(withSortedKeys(element));
        return sorted;
    }
    if (!value.is_object())
        return value;
    std::vector<const Json::object_t::value_type*> members;
    for (const auto& member : value.get_ref<const Json::object_t&>())
        members.push_back(&member);
    std::ranges::sort(members, {}, [](const auto* member) -> const std::string& { return member->first; });
    Json sorted = Json::object();
    auto& sortedMembers = sorted.get_ref<Json::object_t&>();
    for (const auto* member : members)
        sortedMembers.emplace_back(member->first, withSortedKeys(member->second));
    return sorted;
}

namespace detail {

void wrongType(std::string_view expected)
{
    throw DecodingError("expected " + std::string(expected));
}

}

}
