#pragma once

#include <string>
#include <string_view>

namespace tovrin::updates {

// One line of inline Markdown as StyledText: the text escaped, emphasis, strong text and code
// marked, links to http and https kept as links and any other link left as its text. It takes
// time in proportion to the line, however the feed nests or leaves open its markers.
std::string styledTextOfInlineMarkdown(std::string_view line);

// Text shown as it is written.
std::string escapedStyledText(std::string_view text);

}
