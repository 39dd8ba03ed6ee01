/*
 * Checks how a name is made fit to stand inside a sentence: the result is wrapped in U+2068 and
 * U+2069, format characters within it are dropped, and controls and line breaks become spaces. The
 * wrapping stays even when nothing is left of the name.
 */
#include "core/IsolatedName.h"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

TEST(IsolatedNameTest, NameIsIsolatedWithoutWhatWouldCutOrEscapeTheSentence)
{
    struct Case {
        const char* name;
        // A string_view because the NUL case passes its length, 11; read as a C string it would
        // end after "Ana".
        std::string_view text;
        std::string isolated;
    };
    // Spaces are merged only around a break: "Ada \r\n Second" becomes "Ada Second", and a break
    // at either end vanishes with its spaces, but " A  B " keeps all of its own. Dropped format
    // characters leave no gap, so a break between two of them still gives one space.
    const Case cases[] = {
        {"plain", "Ana\u2019s Tovrin kelpa", "\u2068Ana\u2019s Tovrin kelpa\u2069"},
        {"empty", "", "\u2068\u2069"},
        {"right-to-left override", "\u202Ekelpa", "\u2068kelpa\u2069"},
        {"right-to-left letters", "\u05D0\u05D1 1", "\u2068\u05D0\u05D1 1\u2069"},
        {"NUL and other C0 controls", std::string_view("Ana\0Bo\tC\nD\x1B", 11), "\u2068Ana Bo C D\u2069"},
        {"DEL and C1 controls", "A\x7F" "B\u0085C\u009B", "\u2068A B C\u2069"},
        {"line and paragraph separators", "A\u2028B\u2029C", "\u2068A B C\u2069"},
        {"a run of breaks with the spaces beside it", "Ada \r\n Second\n\n\tThird", "\u2068Ada Second Third\u2069"},
        {"breaks at either end", "\n Ada \r\n", "\u2068Ada\u2069"},
        {"spaces without a break", " A  B ", "\u2068 A  B \u2069"},
        {"a close of its own", "A\u2069\u202EB", "\u2068AB\u2069"},
        {"isolates of its own, balanced", "\u2067A\u2069B", "\u2068AB\u2069"},
        {"isolates of its own, left open", "\u2066A\u2067B", "\u2068AB\u2069"},
        // Every format character goes, wherever it stands; a break among them is still one space.
        {"marks, zero-width spaces, byte-order mark, soft hyphen", "\uFEFFA\u200Eda\u200B \u00ADLove\u200Flace\u2060",
         "\u2068Ada Lovelace\u2069"},
        {"embeddings, pops and joiners", "\u202AA\u202C\u202BB\u202C\u200DC\u200C", "\u2068ABC\u2069"},
        {"format characters beyond the first plane", "A\U000E0001\U000E0041B\U0001D173", "\u2068AB\u2069"},
        {"only format characters", "\u202E\u200B\uFEFF", "\u2068\u2069"},
        {"format characters around a break", "A\u200B\n\u200BB", "\u2068A B\u2069"},
        {"not UTF-8", "A\xFF", "\u2068A\uFFFD\u2069"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isolatedName(c.text), c.isolated) << c.name;
}

}
}
