/*
 * Checks the path from text to records and back: parse turns text into a Json value or nothing,
 * decode builds a record from it or throws DecodingError, and encode and text lead the other way.
 * Sample is the record used for the round trip, with required fields, an optional one and a list.
 * The remaining tests cover key order, repeated keys, nesting depth and values that JSON cannot
 * express.
 */
#include "core/Json.h"

#include <gtest/gtest.h>

#include <limits>

namespace tovrin::json {
namespace {

struct Sample {
    std::string name;
    std::int64_t expiresAt;
    std::optional<bool> onboarded;
    std::vector<std::string> hosts;

    static Sample fromJson(const Json& object)
    {
        // A required field fails when missing, null or of another type; the optional one may be
        // missing or null, but not of another type. Keys not asked for here, such as "extra"
        // below, are ignored.
        return Sample{required<std::string>(object, "name"), required<std::int64_t>(object, "expiresAt"),
                      optional<bool>(object, "onboarded"), required<std::vector<std::string>>(object, "hosts")};
    }
    Json toJson() const
    {
        Json object{{"name", name}, {"expiresAt", expiresAt}, {"hosts", hosts}};
        // An empty optional leaves its key out altogether instead of writing null.
        putOptional(object, "onboarded", onboarded);
        return object;
    }
};

TEST(JsonTest, RecordsDecodeStrictly)
{
    struct Case {
        const char* text;
        bool decodes;
    };
    // The numbers probe the edges of a signed 64-bit field: 9007199254740993 is 2^53 + 1 and would
    // be rounded by a double, 1.5 must be refused rather than cut to 1, and 18446744073709551615
    // is 2^64 - 1, too large for the field.
    const Case cases[] = {
        {R"({"name":"a","expiresAt":9007199254740993,"hosts":[]})", true},
        {R"({"name":"a","expiresAt":1,"hosts":[],"onboarded":null,"extra":{}})", true},
        {R"({"expiresAt":1,"hosts":[]})", false},
        {R"({"name":null,"expiresAt":1,"hosts":[]})", false},
        {R"({"name":1,"expiresAt":1,"hosts":[]})", false},
        {R"({"name":"a","expiresAt":1.5,"hosts":[]})", false},
        {R"({"name":"a","expiresAt":"1","hosts":[]})", false},
        {R"({"name":"a","expiresAt":18446744073709551615,"hosts":[]})", false},
        {R"({"name":"a","expiresAt":1,"hosts":[1]})", false},
        {R"({"name":"a","expiresAt":1,"hosts":[],"onboarded":"yes"})", false},
        {R"(["name"])", false},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        // Each text is well-formed JSON, so a refusal can come only from decoding.
        ASSERT_TRUE(parsed) << c.text;
        bool decoded = true;
        try {
            decode<Sample>(*parsed);
        } catch (const DecodingError&) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes) << c.text;
    }
}

TEST(JsonTest, RoundTripKeepsSixtyFourBitIntegersAndOmitsAbsentOptionals)
{
    Sample sample{"a", 9007199254740993, std::nullopt, {"h"}};
    Json encoded = encode(sample);
    EXPECT_FALSE(encoded.contains("onboarded"));
    auto decoded = decode<Sample>(*parse(encoded.dump()));
    EXPECT_EQ(decoded.expiresAt, 9007199254740993);
}

TEST(JsonTest, ErrorsNameTheKey)
{
    try {
        decode<Sample>(*parse(R"({"name":"a","expiresAt":1,"hosts":["x",2]})"));
        FAIL();
    } catch (const DecodingError& error) {
        // The path gives the key, then the zero-based index in its list: "x" at 0 passes and the
        // number at 1 does not.
        EXPECT_STREQ(error.what(), "\"hosts\": [1]: expected a string");
    }
}

TEST(JsonTest, ParseRefusesMalformedAndTooDeepInput)
{
    EXPECT_FALSE(parse("{"));
    // Balanced and well-formed, so only the default depth limit can refuse it.
    EXPECT_FALSE(parse(std::string(1000, '[') + std::string(1000, ']')));
    // The brackets stand inside a string and do not count as nesting; the real depth is 1, within
    // the limit of 2.
    EXPECT_TRUE(parse(R"({"a":"[[[[[[[[[[[["})", 2));
}

TEST(JsonTest, ParseKeepsTheDocumentsKeyOrderAndTheLastOfARepeatedKey)
{
    const char* text = R"({"b":[{"z":1,"y":{"x":null}},2.5],"a":"t","b":{"d":true,"c":[],"d":-1},)"
                       R"("e":18446744073709551615})";
    // A repeated key keeps its first place but takes its last value: "b" stays ahead of "a" with
    // the later object, and inside that "d" stays ahead of "c" with -1.
    EXPECT_EQ(parse(text)->dump(), R"({"b":{"d":-1,"c":[]},"a":"t","e":18446744073709551615})");
    EXPECT_EQ(parse(R"([{"z":1,"y":{"x":null}},2.5,"s"])")->dump(), R"([{"z":1,"y":{"x":null}},2.5,"s"])");
    // An object of many keys is read through an index of them, which must keep the same order and
    // the last value of a key repeated on either side of where the index begins.
    std::string many = "{";
    std::string kept = "{";
    for (int index = 0; index < 12; ++index) {
        const auto key = "\"k" + std::to_string(index) + "\":";
        // Keys 1, 3 and 11 first get 0 and are repeated after the twelfth key with their real
        // numbers, so the expected text has k0 to k11 in order, each with its own number.
        many += key + (index == 1 || index == 3 || index == 11 ? "0" : std::to_string(index)) + ",";
        kept += key + std::to_string(index) + (index == 11 ? "}" : ",");
    }
    many += R"("k1":1,"k11":11,"k3":3})";
    EXPECT_EQ(parse(many)->dump(), kept);
    EXPECT_EQ(parse("7")->dump(), "7");
    EXPECT_FALSE(parse(R"({"a":1} x)")) << "text after the document";
    EXPECT_FALSE(parse("1e999")) << "a number out of range";
}

TEST(JsonTest, TextRefusesWhatJSONCannotHoldWhereverItIs)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(text(Json{{"a", 1.5}, {"b", {1, 2}}}), R"({"a":1.5,"b":[1,2]})");
    // The NaN lies in an array inside a nested object, so a check of the top level alone would
    // miss it.
    EXPECT_THROW(text(Json{{"a", {{"b", {1.0, nan}}}}}), EncodingError);
    EXPECT_THROW(text(Json(-std::numeric_limits<double>::infinity())), EncodingError);
    EXPECT_THROW(text(Json("\xff")), EncodingError) << "not UTF-8";
}

TEST(JsonTest, SortingKeysReachesNestedObjects)
{
    auto value = *parse(R"({"b":[{"z":1,"y":2}],"a":{"d":3,"c":4}})");
    // The inner object sits in an array, so sorting has to pass through arrays as well as objects.
    EXPECT_EQ(withSortedKeys(value).dump(), R"({"a":{"c":4,"d":3},"b":[{"y":2,"z":1}]})");
}

}
}
