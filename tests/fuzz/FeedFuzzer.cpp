// Feeds arbitrary bytes, taken as an update feed, to the feed parser, the choice of an update and
// the release notes of each item: no crash, no sanitizer report, whatever is chosen is a parsed
// item newer than the running build, and the notes' styled text holds no markup but our own.

#include "app/updates/ReleaseNotes.h"
#include "platform/updates/Feed.h"
#include "platform/updates/UpdaterError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Whether every tag of `styled` is one the converter writes: emphasis, strong text, code and
// links whose address carries no quote that could end it early.
bool onlyOurTags(std::string_view styled)
{
    static constexpr std::string_view tags[] = {"<i>", "</i>", "<b>", "</b>", "<code>", "</code>", "</a>"};
    constexpr std::string_view link = "<a href=\"";
    for (std::size_t open = styled.find('<'); open != std::string_view::npos; open = styled.find('<', open + 1)) {
        const std::string_view rest = styled.substr(open);
        bool known = false;
        for (const auto tag : tags)
            known = known || rest.starts_with(tag);
        if (!known && rest.starts_with(link)) {
            const std::size_t end = rest.find("\">", link.size());
            known = end != std::string_view::npos && rest.substr(link.size(), end - link.size()).find_first_of("\"'<>") ==
                                                         std::string_view::npos;
        }
        if (!known)
            return false;
    }
    return true;
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tovrin::platform::updates;
    try {
        const auto items = parseFeed(std::string_view(reinterpret_cast<const char*>(data), size));
        const FeedChoice choice = chooseUpdate(items, 118);
        if (choice.update && (choice.update->build <= 118 || !choice.latest || choice.latest->build != choice.update->build))
            std::abort();
        for (const UpdateItem& item : items)
            for (const auto& paragraph : tovrin::updates::releaseNotes(item).value_or(tovrin::updates::ReleaseNotes{}))
                if (!onlyOurTags(paragraph.styledText))
                    std::abort();
    } catch (const UpdaterError&) {
    }
    return 0;
}
