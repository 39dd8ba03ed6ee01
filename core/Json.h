#pragma once

#include "core/JsonForward.h"

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Strict JSON coding for records. A required key must be present, non-null and of the right
// type; an optional key may be absent or null and is never written as null; keys a record does
// not read are ignored. Numbers are never converted: an integer field rejects 1.5, "1" and
// values out of its range, and 64-bit integers stay exact.
namespace tovrin::json {

class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses outside input; nothing for malformed text or nesting deeper than `maximumDepth`.
std::optional<Json> parse(std::string_view text, int maximumDepth = 128);

// `value` as compact JSON text. A number JSON cannot hold (NaN, an infinity), which would be
// written as null and read back as a missing value, and text that is not UTF-8 both throw
// EncodingError.
std::string text(const Json& value);

// A copy of `value` whose objects, nested ones included, have their keys in ascending order.
Json withSortedKeys(const Json& value);

template <typename T>
T decode(const Json& value);

namespace detail {

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename T>
struct IsStringMap : std::false_type {};
template <typename T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

[[noreturn]] void wrongType(std::string_view expected);

}

template <typename T>
T decode(const Json& value)
{
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string())
            detail::wrongType("a string");
        return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean())
            detail::wrongType("a Boolean");
        return value.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (value.is_number_unsigned()) {
            auto number = value.get<std::uint64_t>();
            if (number > std::uint64_t(std::numeric_limits<T>::max()))
                detail::wrongType("an integer in range");
            return T(number);
        }
        if (!value.is_number_integer())
            detail::wrongType("an integer");
        auto number = value.get<std::int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (number < 0)
                detail::wrongType("an integer in range");
        } else {
            if (number < std::int64_t(std::numeric_limits<T>::min()) || number > std::int64_t(std::numeric_limits<T>::max()))
                detail::wrongType("an integer in range");
        }
        return T(number);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number())
            detail::wrongType("a number");
        return value.get<T>();
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array())
            detail::wrongType("an array");
        T elements;
        elements.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            try {
                elements.push_back(decode<typename T::value_type>(value[index]));
            } catch (const DecodingError& error) {
                throw DecodingError("[" + std::to_string(index) + "]: " + error.what());
            }
        }
        return elements;
    } else if constexpr (detail::IsStringMap<T>::value) {
        if (!value.is_object())
            detail::wrongType("an object");
        T entries;
        for (const auto& [key, element] : value.items()) {
            try {
                entries.emplace(key, decode<typename T::mapped_type>(element));
            } catch (const DecodingError& error) {
                throw DecodingError("\"" + key + "\": " + error.what());
            }
        }
        return entries;
    } else {
        // A record decodes itself from an object: static T fromJson(const Json&).
        if (!value.is_object())
            detail::wrongType("an object");
        return T::fromJson(value);
    }
}

// The value under a required key of an object.
template <typename T>
T required(const Json& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        throw DecodingError("missing key \"" + std::string(key) + "\"");
    try {
        return decode<T>(*found);
    } catch (const DecodingError& error) {
        throw DecodingError("\"" + std::string(key) + "\": " + error.what());
    }
}

// The value under an optional key: nothing when the key is absent or null.
template <typename T>
std::optional<T> optional(const Json& object, std::string_view key)
{
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    try {
        return decode<T>(*found);
    } catch (const DecodingError& error) {
        throw DecodingError("\"" + std::string(key) + "\": " + error.what());
    }
}

template <typename T>
Json encode(const T& value)
{
    if constexpr (requires { value.toJson(); }) {
        return value.toJson();
    } else if constexpr (detail::IsVector<T>::value) {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(encode(element));
        return array;
    } else if constexpr (detail::IsStringMap<T>::value) {
        Json object = Json::object();
        for (const auto& [key, element] : value)
            object[key] = encode(element);
        return object;
    } else {
        return Json(value);
    }
}

// Writes an optional value only when it is present.
template <typename T>
void putOptional(Json& object, std::string_view key, const std::optional<T>& value)
{
    if (value)
        object[std::string(key)] = encode(*value);
}

}
