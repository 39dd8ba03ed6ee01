/*
 * Shows desktop notifications through the session bus. Showing one asks the server for its
 * capabilities, escapes the body if the server reads markup, then sends Notify with the id last
 * returned for the same identifier, so that the server replaces the old one. Each call runs under
 * a time limit; silence and bus errors become NotificationError, except that a missing server
 * makes requestAuthorization() return false. The map of ids is shared between calls under a mutex,
 * which is not held across an await.
 */
#include "platform/notifications/UserNotificationCenter.h"

#include "core/TimeLimit.h"
#include "platform/dbus/BusConnection.h"

#include <algorithm>
#include <vector>

namespace tovrin::platform::notifications {

namespace {

constexpr auto callLimit = std::chrono::seconds(5);

dbus::Method method(std::string member)
{
    return {"org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            std::move(member)};
}

// For calls without arguments; zero counts as success, as in sd-bus itself.
int noArguments(sd_bus_message*)
{
    return 0;
}

// sd-bus reports failure as a negative number; zero and above pass.
void check(int result)
{
    if (result < 0)
        throw NotificationError("The notification server's answer cannot be read.");
}

std::vector<std::string> readStrings(sd_bus_message* reply)
{
    std::vector<std::string> strings;
    check(sd_bus_message_enter_container(reply, 'a', "s"));
    const char* text = nullptr;
    int result;
    // A positive result is one string read, zero the end of the array, negative an error, which
    // the check after the loop catches. The text belongs to the message, so it is copied.
    while ((result = sd_bus_message_read(reply, "s", &text)) > 0)
        strings.emplace_back(text);
    check(result);
    return strings;
}

std::uint32_t readId(sd_bus_message* reply)
{
    std::uint32_t id = 0;
    check(sd_bus_message_read(reply, "u", &id));
    return id;
}

// The body as text, for a server that would read it as markup.
std::string escapedMarkup(const std::string& text)
{
    // Built in one pass over the input, so the ampersand of an inserted entity is not escaped
    // again.
    std::string escaped;
    for (char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

// A bus string ends at its first NUL: the NULs are dropped rather than let one cut the text there.
std::string withoutNul(std::string text)
{
    std::erase(text, '\0');
    return text;
}

// The call's value, or a NotificationError when the server stays silent.
template <typename Value>
asio::awaitable<Value> withinLimit(asio::awaitable<Value> call)
{
    auto value = co_await withTimeLimit(callLimit, std::move(call));
    if (!value)
        throw NotificationError("The notification server did not answer within 5 seconds.");
    co_return std::move(*value);
}

NotificationError failed(const dbus::BusError& error)
{
    return NotificationError(std::string("No notification could be shown: ") + error.what());
}

}

UserNotificationCenter::UserNotificationCenter() : bus_(std::make_unique<dbus::BusConnection>(dbus::BusType::session, "notifications"))
{
}

UserNotificationCenter::~UserNotificationCenter() = default;

UserNotificationCenter& UserNotificationCenter::current()
{
    // Built on first use; the language makes that initialisation happen once even with several
    // threads.
    static UserNotificationCenter center;
    return center;
}

asio::awaitable<bool> UserNotificationCenter::requestAuthorization(AuthorizationOptions)
{
    try {
        // The answer's content does not matter: that a server replied is enough.
        co_await withinLimit(bus_->call(method("GetServerInformation"), noArguments, [](sd_bus_message*) { return true; }));
    } catch (const dbus::BusError& error) {
        if (error.name() == "org.freedesktop.DBus.Error.ServiceUnknown")
            co_return false;
        throw failed(error);
    }
    co_return true;
}

asio::awaitable<void> UserNotificationCenter::add(std::string identifier, std::string title, std::string body)
{
    try {
        auto capabilities = co_await withinLimit(bus_->call(method("GetCapabilities"), noArguments, readStrings));
        if (std::ranges::find(capabilities, "body-markup") != capabilities.end())
            body = escapedMarkup(body);
        // Stays 0 for an identifier not shown before, which asks the server for a new
        // notification.
        std::uint32_t replaces = 0;
        {
            // The block releases the lock before the wait for the server.
            std::lock_guard lock(mutex_);
            if (auto found = shown_.find(identifier); found != shown_.end())
                replaces = found->second;
        }
        // Owned by the closure: the arguments are added on the bus's thread, maybe after this call
        // has given up.
        auto arguments = [replaces, title = withoutNul(std::move(title)), body = withoutNul(std::move(body))](
                             sd_bus_message* message) {
            // The two zeros are the element counts of an empty action list and an empty hint map;
            // -1 leaves the display time to the server.
            return sd_bus_message_append(message, "susssasa{sv}i", "Tovrin", replaces, "", title.c_str(), body.c_str(), 0,
                                         0, std::int32_t(-1));
        };
        auto id = co_await withinLimit(bus_->call(method("Notify"), arguments, readId));
        std::lock_guard lock(mutex_);
        // Reached only with an answer in hand, so a failed or late call leaves the earlier id in
        // place.
        shown_[identifier] = id;
    } catch (const dbus::BusError& error) {
        throw failed(error);
    }
}

}
