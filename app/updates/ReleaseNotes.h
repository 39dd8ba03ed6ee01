#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::updates {
struct UpdateItem;
}

namespace tovrin::updates {

// One line of the notes, shown as a row of its own: a bullet line keeps the "•" apart so that
// wrapped text lines up after it.
struct ReleaseNotesParagraph {
    bool bullet = false;
    std::string styledText;  // Qt's StyledText; whatever the feed wrote is escaped

    bool operator==(const ReleaseNotesParagraph&) const = default;
};

using ReleaseNotes = std::vector<ReleaseNotesParagraph>;

// The item's description as notes: "markdown" (inline emphasis, strong text, code and links;
// block markers stay as written) or "plain-text", one paragraph per line, a line starting
// "- " or "• " as a bullet. Nothing for another format or a description of only white space.
std::optional<ReleaseNotes> releaseNotes(const platform::updates::UpdateItem& item);

}
