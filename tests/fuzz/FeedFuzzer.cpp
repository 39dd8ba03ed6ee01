// Feeds arbitrary bytes, taken as an update feed, to the feed parser and the choice of an
// update: no crash, no sanitizer report, and whatever is chosen is a parsed item newer than the
// running build.

#include "platform/updates/Feed.h"
#include "platform/updates/UpdaterError.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tovrin::platform::updates;
    try {
        const auto items = parseFeed(std::string_view(reinterpret_cast<const char*>(data), size));
        const FeedChoice choice = chooseUpdate(items, 118);
        if (choice.update && (choice.update->build <= 118 || !choice.latest || choice.latest->build != choice.update->build))
            std::abort();
    } catch (const UpdaterError&) {
    }
    return 0;
}
