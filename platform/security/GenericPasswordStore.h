#pragma once

#include "core/Asio.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::platform::security {

// Keychain status numbers. The stores answer them as the system Keychain does, so callers can
// tell a missing item apart from a store that cannot be read right now.
using OSStatus = std::int32_t;
inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecNotAvailable = -25291;  // no secret store answers
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;  // the store is locked
inline constexpr OSStatus errSecDecode = -26275;
inline constexpr OSStatus errSecMissingEntitlement = -34018;

using Bytes = std::vector<std::uint8_t>;

// When an item may be read. The one class in use: after the first unlock of the session, and
// only on this machine.
enum class Accessibility { afterFirstUnlockThisDeviceOnly };

// Identifies one generic-password item. An item stored without an access group matches only
// queries without one, and the other way round.
struct ItemQuery {
    std::string service;
    std::string account;
    std::optional<std::string> accessGroup;

    bool operator==(const ItemQuery&) const = default;
};

// What an update changes: the data always, the accessibility only when given.
struct ItemUpdate {
    Bytes data;
    std::optional<Accessibility> accessibility;
};

// A read's status and, with errSecSuccess, the item's data when it has any.
struct ItemMatch {
    OSStatus status = errSecItemNotFound;
    std::optional<Bytes> data;
};

// A store of generic-password items. Every call answers on the caller's executor once the store
// has answered, without blocking the caller's thread meanwhile, and never throws; a call is not
// cut short by the caller's cancellation. Coroutines of any executor may call.
class GenericPasswordStore {
public:
    virtual ~GenericPasswordStore() = default;

    // Adds an item; errSecDuplicateItem when one matches the query already.
    virtual asio::awaitable<OSStatus> addItem(ItemQuery query, Bytes data, Accessibility accessibility) = 0;
    // Changes the matching item; errSecItemNotFound when there is none.
    virtual asio::awaitable<OSStatus> updateItem(ItemQuery query, ItemUpdate update) = 0;
    // Reads the data of the matching item.
    virtual asio::awaitable<ItemMatch> copyMatching(ItemQuery query) = 0;
    // Deletes the matching item; errSecItemNotFound when there is none.
    virtual asio::awaitable<OSStatus> deleteItem(ItemQuery query) = 0;
};

}
