#pragma once

#include "core/Asio.h"
#include "platform/updates/UpdateItem.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovrin::platform::http {
class Session;
}

namespace tovrin::platform::updates {

// A feed larger than this is refused unread.
inline constexpr std::size_t feedBodyLimit = 1024 * 1024;

// The items of a feed, {"items": [{"version": "120", …}, …]}, in feed order. Items whose
// version is not a build number are skipped; anything else malformed throws UpdaterError.
std::vector<UpdateItem> parseFeed(std::string_view body);

// Fetches and parses the feed. Throws UpdaterError; CancellationError passes through.
asio::awaitable<std::vector<UpdateItem>> loadFeed(http::Session& session, std::string_view feedURL);

struct FeedChoice {
    std::optional<UpdateItem> update;  // the newest build above the running one
    std::optional<UpdateItem> latest;  // the newest build of the feed, whatever the running one
};

// Of equal builds the first in the feed wins.
FeedChoice chooseUpdate(const std::vector<UpdateItem>& items, std::int64_t runningBuild);

}
