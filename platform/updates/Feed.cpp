/*
 * Fetches the feed, turns its JSON into update items and picks the newest build. loadFeed checks
 * the address, downloads the body within a limit and hands it to parseFeed; chooseUpdate then
 * works on the items alone, without the network. Transport errors and malformed JSON both become
 * UpdaterError on the way, with texts meant for the user.
 */
#include "platform/updates/Feed.h"

#include "core/Json.h"
#include "platform/http/Session.h"
#include "platform/http/URLError.h"
#include "platform/updates/BuildNumber.h"
#include "platform/updates/UpdateURL.h"
#include "platform/updates/UpdaterError.h"

namespace tovrin::platform::updates {

namespace {

const UpdaterError unreadableFeed("The update information could not be read.",
                                  "Please try again later. If the problem persists, contact the developer.");

// A missing required field throws DecodingError, which parseFeed turns into a refusal of the whole
// feed, not of this item alone.
UpdateItem item(const json::Json& entry, std::string version, std::int64_t build)
{
    UpdateItem item;
    item.version = std::move(version);
    item.build = build;
    // The fallback reads item.version because `version` has already been moved from.
    item.shortVersion = json::optional<std::string>(entry, "shortVersion").value_or(item.version);
    item.informationOnly = json::optional<bool>(entry, "informationOnly").value_or(false);
    item.informationURL = json::optional<std::string>(entry, "informationURL");
    // An item that only informs is accepted without an archive address or a signature.
    if (!item.informationOnly) {
        item.url = json::required<std::string>(entry, "url");
        item.edSignature = json::required<std::string>(entry, "edSignature");
    }
    item.length = json::optional<std::uint64_t>(entry, "length").value_or(0);
    item.description = json::optional<std::string>(entry, "description");
    item.descriptionFormat = json::optional<std::string>(entry, "descriptionFormat");
    return item;
}

}

std::vector<UpdateItem> parseFeed(std::string_view body)
{
    const auto feed = json::parse(body);
    if (!feed || !feed->is_object())
        throw unreadableFeed;
    std::vector<UpdateItem> items;
    try {
        for (const json::Json& entry : json::required<std::vector<json::Json>>(*feed, "items")) {
            if (!entry.is_object())
                throw unreadableFeed;
            // Taken as raw JSON so that a version of another type, such as the number 120, skips
            // the item instead of failing the feed.
            const auto version = json::optional<json::Json>(entry, "version");
            if (!version || !version->is_string())
                continue;
            const auto build = parseBuildNumber(version->get<std::string>());
            if (!build)
                continue;
            items.push_back(item(entry, version->get<std::string>(), *build));
        }
    } catch (const json::DecodingError&) {
        throw unreadableFeed;
    }
    return items;
}

asio::awaitable<std::vector<UpdateItem>> loadFeed(http::Session& session, std::string_view feedURL)
{
    const auto url = updateURL(feedURL);
    if (!url)
        throw UpdaterError("Tovrin could not check for updates.", "The update server’s address is not a secure one.");
    try {
        auto [body, response] = co_await session.data(http::Request(*url), feedBodyLimit);
        // Sessions never follow redirections, so a moved feed (to another scheme or anywhere) ends here.
        if (response.statusCode != 200)
            throw UpdaterError("Tovrin could not check for updates.",
                               "The update server answered with an error. Please try again later.");
        co_return parseFeed(body);
    } catch (const http::URLError& error) {
        // A body over feedBodyLimit is reported as an unreadable feed, since checking the
        // connection would not help.
        if (error.code() == http::URLError::Code::dataLengthExceedsMaximum)
            throw unreadableFeed;
        throw UpdaterError("Tovrin could not check for updates.", "Please check your network connection and try again later.");
    }
}

FeedChoice chooseUpdate(const std::vector<UpdateItem>& items, std::int64_t runningBuild)
{
    FeedChoice choice;
    for (const UpdateItem& item : items) {
        // With 120 running and builds 118, 125 and 125 in the feed, the first 125 becomes both
        // latest and update; with 125 running, only latest is set. An empty feed leaves both
        // unset.
        if (!choice.latest || item.build > choice.latest->build)
            choice.latest = item;
    }
    if (choice.latest && choice.latest->build > runningBuild)
        choice.update = choice.latest;
    return choice;
}

}
