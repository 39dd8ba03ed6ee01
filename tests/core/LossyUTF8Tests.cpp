/*
 * Checks that valid UTF-8 passes unchanged and that each maximal invalid stretch becomes one
 * U+FFFD, written here as the bytes EF BF BD.
 */
#include "core/LossyUTF8.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(LossyUTF8Test, KeepsValidTextAndReplacesEachMaximalInvalidSubpart)
{
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    // How many replacements appear depends on where a sequence breaks: E2 82 is a good beginning
    // and gives one, but ED may not be followed by A0, so ED A0 80 gives three.
    const Case cases[] = {
        {"", ""},
        {"T1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "T1 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong form: two lone bytes
        {"\xE2\x82", "\xEF\xBF\xBD"},                          // truncated at the end: one subpart
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},                  // the breaking byte is kept
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lossyUTF8(c.bytes), c.text) << testing::PrintToString(std::string(c.bytes));
}

}
}
