#pragma once

#include "core/Json.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>

namespace tovrin::testing {

// Parses `text` (which must be well-formed JSON) and decodes it as T; throws json::DecodingError.
template <typename T>
T decoded(std::string_view text)
{
    auto parsed = json::parse(text);
    if (!parsed)
        throw std::invalid_argument("test fixture is not JSON: " + std::string(text));
    return json::decode<T>(*parsed);
}

template <typename T>
bool decodes(std::string_view text)
{
    try {
        decoded<T>(text);
        return true;
    } catch (const json::DecodingError&) {
        return false;
    }
}

// `value` encoded, written out as text, and decoded again.
template <typename T>
T roundTripped(const T& value)
{
    return decoded<T>(json::encode(value).dump());
}

struct DecodingCase {
    std::string_view text;
    bool decodes;
};

// Checks each text decodes as T or fails, as the case says.
template <typename T>
void expectDecoding(std::initializer_list<DecodingCase> cases)
{
    for (const auto& c : cases)
        EXPECT_EQ(decodes<T>(c.text), c.decodes) << c.text;
}

}
