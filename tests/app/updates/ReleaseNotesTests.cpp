/*
 * Checks how the text of an update becomes release notes: inline Markdown turns into escaped,
 * styled text, and releaseNotes splits a description into paragraphs, each marked as a bullet or
 * not. The description's format decides whether Markdown is read, the text is taken as it stands,
 * or there are no notes at all.
 */
#include "app/updates/ReleaseNotes.h"

#include "app/updates/InlineMarkdown.h"
#include "platform/updates/UpdateItem.h"

#include <gtest/gtest.h>

namespace tovrin::updates {
namespace {

TEST(ReleaseNotesTest, InlineMarkdownBecomesEscapedStyledText)
{
    // A bracket inside a code span does not end a link's label. Where emphasis and a link overlap,
    // as in "*a [b*](...)", the emphasis closes first and the bracket stays text. Quotes in an
    // address become %22 and %27, so they cannot end the href attribute. The javascript and file
    // links keep only their label.
    const struct {
        std::string markdown;
        std::string styled;
    } cases[] = {
        {"plain", "plain"},
        {"*emphasis* and _this_", "<i>emphasis</i> and <i>this</i>"},
        {"**strong** and __this__", "<b>strong</b> and <b>this</b>"},
        {"**strong _and emphasis_**", "<b>strong <i>and emphasis</i></b>"},
        {"`a *b* <c>`", "<code>a *b* &lt;c&gt;</code>"},
        {"``a ` b``", "<code>a ` b</code>"},
        {"[site](https://tovrin.test/a?b=1&c=\"2\"&d='3')", "<a href=\"https://tovrin.test/a?b=1&c=%222%22&d=%273%27\">site</a>"},
        {"[<site>](<https://tovrin.test/a>)", "<a href=\"https://tovrin.test/a\">&lt;site&gt;</a>"},
        {"[[a](https://tovrin.test)", "[<a href=\"https://tovrin.test\">a</a>"},
        {"[a `]` b](https://tovrin.test)", "<a href=\"https://tovrin.test\">a <code>]</code> b</a>"},
        {"[a](https://tovrin.test/(x)) (y)", "<a href=\"https://tovrin.test/(x)\">a</a> (y)"},
        {"[a](https://tovrin.test/ x)", "[a](https://tovrin.test/ x)"},
        {"[a](https://e``c <b>x</b> \"q``c)", "[a](https://e<code>c &lt;b&gt;x&lt;/b&gt; &quot;q</code>c)"},
        {"[a](https://e\\<b)", "[a](https://e&lt;b)"},
        {"*a [b*](https://tovrin.test)", "<i>a [b</i>](https://tovrin.test)"},
        {"[**bold** link](http://tovrin.test)", "<a href=\"http://tovrin.test\"><b>bold</b> link</a>"},
        {"[run](javascript:alert(1))", "run"},
        {"[file](file:///etc/passwd)", "file"},
        {"[not a link] (https://tovrin.test)", "[not a link] (https://tovrin.test)"},
        {"<b>html</b> & <script>x()</script>", "&lt;b&gt;html&lt;/b&gt; &amp; &lt;script&gt;x()&lt;/script&gt;"},
        {"\\*literal\\* \\<", "*literal* &lt;"},
        {"an * alone, 2 * 3 * 4", "an * alone, 2 * 3 * 4"},
        {"snake_case_name", "snake_case_name"},
        {"*unclosed and `unclosed", "*unclosed and `unclosed"},
        {"# Heading", "# Heading"},
        {"1. item", "1. item"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(styledTextOfInlineMarkdown(c.markdown), c.styled) << c.markdown;
}

TEST(ReleaseNotesTest, DeepNestingAndOpenersThatNeverCloseStayWithinTheLine)
{
    // Parsing that recursed once per level could run out of stack at this depth.
    constexpr std::size_t depth = 20'000;
    std::string nested(depth, '[');
    std::string expected;
    for (std::size_t level = 0; level < depth; ++level)
        expected += "<a href=\"https://tovrin.test\">";
    nested += "x";
    expected += "x";
    for (std::size_t level = 0; level < depth; ++level) {
        nested += "](https://tovrin.test)";
        expected += "</a>";
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing strings of several hundred
    // thousand characters.
    EXPECT_TRUE(styledTextOfInlineMarkdown(nested) == expected);

    for (const std::string opener : {"*a ", "**a ", "_a ", "__a ", "[a ", "[a](", "[a](b c "}) {
        std::string line;
        // None of these openers finds its end, so the line must come back merely escaped.
        // Searching the rest of the line anew for each one would make the work grow with the
        // square of their number.
        for (int count = 0; count < 20'000; ++count)
            line += opener;
        EXPECT_TRUE(styledTextOfInlineMarkdown(line) == escapedStyledText(line)) << opener;
    }
}

TEST(ReleaseNotesTest, NotesComeOnlyFromMarkdownOrPlainTextOneParagraphPerLine)
{
    const auto notes = [](std::optional<std::string> description, std::optional<std::string> format) {
        platform::updates::UpdateItem item;
        item.description = std::move(description);
        item.descriptionFormat = std::move(format);
        return releaseNotes(item);
    };
    // In the first case the outer white space goes, "- " and "• " become bullets and lose their
    // marker, "* " stays as text, and the inner blank line becomes an empty paragraph. Plain text
    // gets bullets and escaping too, but its asterisks stay. The format must match exactly, so
    // "Markdown" gives no notes, and a description of white space gives none instead of an empty
    // list.
    const struct {
        std::string name;
        std::optional<std::string> description;
        std::optional<std::string> format;
        std::optional<ReleaseNotes> notes;
    } cases[] = {
        {"markdown", "\n  New:\n- *Faster* mounts\n• Fewer prompts\n* stays\n\nThanks  \n", "markdown",
         ReleaseNotes{{false, "New:"},
                      {true, "<i>Faster</i> mounts"},
                      {true, "Fewer prompts"},
                      {false, "* stays"},
                      {false, ""},
                      {false, "Thanks"}}},
        {"plain text", "- *as written* <b>", "plain-text", ReleaseNotes{{true, "*as written* &lt;b&gt;"}}},
        {"windows line ends", "one\r\ntwo", "plain-text", ReleaseNotes{{false, "one"}, {false, "two"}}},
        {"html", "<p>hi</p>", "html", std::nullopt},
        {"no format", "hi", std::nullopt, std::nullopt},
        {"no description", std::nullopt, "markdown", std::nullopt},
        {"white space", " \n\t ", "markdown", std::nullopt},
        {"format in another case", "hi", "Markdown", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(notes(c.description, c.format), c.notes) << c.name;
}

}
}
