/*
 * Keeps sessions, pinned authorities and photo backup values as Keychain items, each addressed by
 * a service and an account. The public operations build a query and pass it to small helpers that
 * run the Keychain call under abandonedOnCancellation. Session operations also maintain an
 * in-memory cache, which answers only when the Keychain reports neither success nor a missing
 * item. Operations that check before they write hold an async lock across both steps, and the
 * functions ending in Locked rely on the caller holding it.
 */
#include "kit/api/sessions/Keychain.h"

#include "core/DetachedOnCancellation.h"
#include "platform/bundle/Bundle.h"
#include "platform/security/SystemKeychain.h"

#include <cctype>
#include <map>
#include <mutex>

namespace tovrin::Keychain {

namespace security = platform::security;
using security::Bytes;

namespace {

// The last session known for each device in this process; never written anywhere.
class SessionCache {
public:
    std::optional<Tovrind::Session> session(std::string_view deviceId) const
    {
        std::lock_guard lock(mutex_);
        auto found = sessions_.find(deviceId);
        if (found == sessions_.end())
            return std::nullopt;
        // Returns a copy, so the caller holds no reference into the map once the mutex is
        // released.
        return found->second;
    }
    void put(std::string_view deviceId, const Tovrind::Session& session)
    {
        std::lock_guard lock(mutex_);
        // Replaces an existing entry; a plain insert would keep the older session.
        sessions_.insert_or_assign(std::string(deviceId), session);
    }
    void remove(std::string_view deviceId)
    {
        std::lock_guard lock(mutex_);
        if (auto found = sessions_.find(deviceId); found != sessions_.end())
            sessions_.erase(found);
    }

private:
    mutable std::mutex mutex_;
    // The transparent comparator lets find() take a string_view without building a string first.
    std::map<std::string, Tovrind::Session, std::less<>> sessions_;
};

SessionCache& sessionCache()
{
    static SessionCache cache;
    return cache;
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Every item is added readable after the first unlock, on this machine only.
asio::awaitable<security::OSStatus> addItem(security::ItemQuery query, Bytes data)
{
    // The inputs are parameters rather than captures: a coroutine keeps its parameters in its own
    // frame, while captures live in the temporary lambda and die with it. The three helpers below
    // follow the same form.
    co_return co_await abandonedOnCancellation([](security::ItemQuery query, Bytes data) -> asio::awaitable<security::OSStatus> {
        auto store = co_await security::systemKeychain();
        co_return co_await store->addItem(std::move(query), std::move(data),
                                          security::Accessibility::afterFirstUnlockThisDeviceOnly);
    }(std::move(query), std::move(data)));
}

asio::awaitable<security::OSStatus> updateItem(security::ItemQuery query, security::ItemUpdate update)
{
    co_return co_await abandonedOnCancellation(
        [](security::ItemQuery query, security::ItemUpdate update) -> asio::awaitable<security::OSStatus> {
            auto store = co_await security::systemKeychain();
            co_return co_await store->updateItem(std::move(query), std::move(update));
        }(std::move(query), std::move(update)));
}

// Updates only the data of an existing item, so an item keeps the accessibility it was added
// with; adds the item when there is none.
asio::awaitable<bool> writeItem(security::ItemQuery query, Bytes data)
{
    // Both values are passed as copies because the add may still need them. Only
    // errSecItemNotFound leads to an add; any other failure makes the result false.
    security::OSStatus status = co_await updateItem(query, {.data = data, .accessibility = std::nullopt});
    if (status == security::errSecItemNotFound)
        status = co_await addItem(std::move(query), std::move(data));
    co_return status == security::errSecSuccess;
}

asio::awaitable<security::ItemMatch> readItem(security::ItemQuery query)
{
    co_return co_await abandonedOnCancellation([](security::ItemQuery query) -> asio::awaitable<security::ItemMatch> {
        auto store = co_await security::systemKeychain();
        co_return co_await store->copyMatching(std::move(query));
    }(std::move(query)));
}

asio::awaitable<void> deleteItem(security::ItemQuery query)
{
    co_await abandonedOnCancellation([](security::ItemQuery query) -> asio::awaitable<void> {
        auto store = co_await security::systemKeychain();
        co_await store->deleteItem(std::move(query));
    }(std::move(query)));
}

// The standard encoder refuses texts that are not UTF-8; such a session cannot be stored.
std::optional<Bytes> encodedSession(const Tovrind::Session& session)
{
    try {
        return bytesOf(session.toJson().dump());
    } catch (const json::Json::exception&) {
        return std::nullopt;
    }
}

std::optional<Tovrind::Session> decodedSession(const Bytes& data)
{
    // Text that is not JSON and JSON that is not a session give the same empty result, which
    // readSessionLocked turns into Invalid.
    auto parsed = json::parse(textOf(data));
    if (!parsed)
        return std::nullopt;
    try {
        return json::decode<Tovrind::Session>(*parsed);
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

// The body of setSession(); the caller holds the session lock.
asio::awaitable<bool> setSessionLocked(Tovrind::Session session, std::string deviceId)
{
    auto data = encodedSession(session);
    // The cache is updated only after the write succeeds, so it does not offer a session that was
    // never stored.
    if (!data || !co_await writeItem(baseQuery(sessionService, deviceId), std::move(*data)))
        co_return false;
    sessionCache().put(deviceId, session);
    co_return true;
}

// The stored session, or the cached one when the Keychain cannot be read: the login that
// conditional operations compare against. The caller holds the session lock.
asio::awaitable<std::optional<Tovrind::Session>> storedOrCachedSession(std::string deviceId)
{
    // Missing and Invalid both become an empty result here, so the conditional operations then
    // change nothing.
    co_return (co_await readSessionLocked(std::move(deviceId))).session();
}

// Same or Different for a pinned authority, Failure with the read's status for an unreadable one,
// and Failure{statusIfMissing} when none is pinned.
LocalHTTPSCAAddResult comparedWithPinned(const LocalHTTPSCAReadResult& pinned, const Bytes& der, Status statusIfMissing)
{
    // The comparison is byte for byte, so two different encodings count as different authorities.
    if (auto* found = std::get_if<Found<Bytes>>(&pinned))
        return found->value == der ? LocalHTTPSCAAddResult(Same{}) : LocalHTTPSCAAddResult(Different{});
    if (auto* unavailable = std::get_if<Unavailable>(&pinned))
        return Failure{unavailable->status};
    return Failure{statusIfMissing};
}

// An id may contain the separator itself; escaping it (and the escape character) keeps two
// different pairs from naming one item, while ordinary ids keep the plain "device:account" form.
std::string escapedPart(std::string_view part)
{
    std::string escaped;
    escaped.reserve(part.size());
    for (char character : part) {
        // Escaping '%' as well keeps a literal "a%3Ab", which becomes "a%253Ab", apart from "a:b",
        // which becomes "a%3Ab".
        if (character == '%')
            escaped += "%25";
        else if (character == ':')
            escaped += "%3A";
        else
            escaped += character;
    }
    return escaped;
}

std::string photoBackupAccount(std::string_view deviceId, std::string_view accountId)
{
    // Device "a:b" with account "c" gives "a%3Ab:c", and device "a" with account "b:c" gives
    // "a:b%3Ac"; unescaped, both would be "a:b:c". Changing this form would make items already
    // stored unreachable.
    return escapedPart(deviceId) + ":" + escapedPart(accountId);
}

std::optional<security::ItemQuery> photoBackupGrantQuery(std::string_view deviceId, std::string_view accountId)
{
    // Without this bundle entry there is no query at all: setting a grant returns false, reading
    // one reports a missing entitlement and deleting one does nothing.
    auto accessGroup = platform::bundle::Bundle::main().info("TovrinPhotoBackupKeychainAccessGroup");
    if (!accessGroup)
        return std::nullopt;
    auto query = baseQuery(photoBackupGrantService, photoBackupAccount(deviceId, accountId));
    query.accessGroup = std::move(accessGroup);
    return query;
}

// Takes the sequence length from the lead byte, rebuilds the code point from the continuation
// bytes and then rejects values that well-formed UTF-8 cannot hold. Empty text is valid.
bool isValidUtf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // Leads 0xC0 and 0xC1 are excluded because they could only begin overlong forms of
            // ASCII, so the overlong test below needs no case for length 2.
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        // Catches a sequence cut off by the end of the text, and must come before the loop so that
        // its reads stay in range.
        if (at + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            auto continuation = static_cast<unsigned char>(text[at + next]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends
            // as 0x20AC.
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 AF yields 0x2F, which is overlong, ED
        // A0 80 yields the surrogate 0xD800, and F4 90 80 80 yields 0x110000, past the last code
        // point.
        bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (overlong || surrogate || codePoint > 0x10FFFF)
            return false;
        at += length;
    }
    return true;
}

// The UUID text form: 8-4-4-4-12 hexadecimal digits, either letter case.
bool isUUIDText(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char character = text[at];
        // The dashes follow from the group lengths: 8, then 8 + 1 + 4 = 13, then 18 and 23. In the
        // digit test the cast is needed because isxdigit is undefined for negative char values.
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (character != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(character))) {
            return false;
        }
    }
    return true;
}

// A read of a text item: Missing, Unavailable with the Keychain's status, or the text when
// `usable` accepts it (else Unavailable{errSecDecode}).
template <typename Result, typename Usable>
asio::awaitable<Result> readText(security::ItemQuery query, Usable usable)
{
    auto match = co_await readItem(std::move(query));
    if (match.status == security::errSecItemNotFound)
        co_return Missing{};
    if (match.status != security::errSecSuccess)
        co_return Unavailable{match.status};
    // A successful read without data also falls through to errSecDecode, so a damaged item is not
    // mistaken for a missing one.
    if (match.data) {
        std::string text = textOf(*match.data);
        if (isValidUtf8(text) && usable(text))
            co_return Found<std::string>{std::move(text)};
    }
    co_return Unavailable{security::errSecDecode};
}

}

// A stored session wins; for an unreadable Keychain the result is the cached one, which may itself
// be empty. A caller that must tell a fresh session from a cached one has to inspect the variant
// instead.
std::optional<Tovrind::Session> SessionReadResult::session() const
{
    if (auto* found = std::get_if<Found<Tovrind::Session>>(this))
        return found->value;
    if (auto* unavailable = std::get_if<SessionUnavailable>(this))
        return unavailable->cachedSession;
    return std::nullopt;
}

// Missing and Unavailable both give nothing here, so code that would create a new id on a missing
// one should look at the variant first.
std::optional<std::string> PhotoBackupSourceIdReadResult::id() const
{
    if (auto* found = std::get_if<Found<std::string>>(this))
        return found->value;
    return std::nullopt;
}

// One lock serves all devices, so session operations for different devices also wait for each
// other.
AsyncLock& sessionLock()
{
    static AsyncLock lock;
    return lock;
}

// Separate from the session lock, so work on authorities and work on sessions do not block each
// other.
AsyncLock& localHTTPSCALock()
{
    static AsyncLock lock;
    return lock;
}

security::ItemQuery baseQuery(std::string_view service, std::string_view account)
{
    // No access group is set here; photoBackupGrantQuery fills it in for grants.
    return {.service = std::string(service), .account = std::string(account), .accessGroup = std::nullopt};
}

asio::awaitable<bool> setSession(Tovrind::Session session, std::string deviceId)
{
    // The guard lives in the coroutine frame, so the lock stays held while the Keychain call is
    // suspended.
    auto guard = co_await sessionLock().lock();
    co_return co_await setSessionLocked(std::move(session), std::move(deviceId));
}

asio::awaitable<SessionReadResult> readSession(std::string deviceId)
{
    auto guard = co_await sessionLock().lock();
    co_return co_await readSessionLocked(std::move(deviceId));
}

asio::awaitable<void> deleteSession(std::string deviceId)
{
    auto guard = co_await sessionLock().lock();
    // Cleared before the call that suspends, so a cancelled deletion does not leave the session
    // available from the cache.
    sessionCache().remove(deviceId);
    co_await deleteItem(baseQuery(sessionService, deviceId));
}

asio::awaitable<SessionReadResult> readSessionLocked(std::string deviceId)
{
    auto match = co_await readItem(baseQuery(sessionService, deviceId));
    if (match.status == security::errSecSuccess) {
        auto session = match.data ? decodedSession(*match.data) : std::nullopt;
        if (!session) {
            // An item that cannot be decoded also drops the cached session, so a later unreadable
            // Keychain does not bring back an older login.
            sessionCache().remove(deviceId);
            co_return Invalid{};
        }
        // Must come before the next line, which moves the session out.
        sessionCache().put(deviceId, *session);
        co_return Found<Tovrind::Session>{std::move(*session)};
    }
    if (match.status == security::errSecItemNotFound) {
        sessionCache().remove(deviceId);
        co_return Missing{};
    }
    // Any other status says nothing about whether a session exists, so the cache is left as it is
    // and its entry, if there is one, goes along with the status.
    co_return SessionUnavailable{match.status, sessionCache().session(deviceId)};
}

// A compare-and-set: the new session is written only while the same login as `ifStoredMatches` is
// still in place. A renewal that finishes after a logout or a new login therefore returns false
// instead of overwriting that change.
asio::awaitable<bool> saveSession(Tovrind::Session session, Tovrind::Session ifStoredMatches)
{
    auto guard = co_await sessionLock().lock();
    auto candidate = co_await storedOrCachedSession(ifStoredMatches.deviceId);
    if (!candidate || !candidate->belongsToSameLogin(ifStoredMatches))
        co_return false;
    // The item is filed under the device id of the session that was compared, not under that of
    // the new one.
    co_return co_await setSessionLocked(std::move(session), ifStoredMatches.deviceId);
}

asio::awaitable<void> deleteSession(Tovrind::Session ifStoredMatches)
{
    auto guard = co_await sessionLock().lock();
    auto candidate = co_await storedOrCachedSession(ifStoredMatches.deviceId);
    // A different login stored for the device in the meantime is left alone, as is its cache
    // entry.
    if (!candidate || !candidate->belongsToSameLogin(ifStoredMatches))
        co_return;
    sessionCache().remove(ifStoredMatches.deviceId);
    co_await deleteItem(baseQuery(sessionService, ifStoredMatches.deviceId));
}

// Takes no lock itself, which lets the add and replace operations call it while they hold
// localHTTPSCALock.
asio::awaitable<LocalHTTPSCAReadResult> readLocalHTTPSCA(std::string deviceId)
{
    auto match = co_await readItem(baseQuery(localHTTPSCAService, deviceId));
    if (match.status == security::errSecSuccess) {
        // Reported as unavailable rather than missing, so that addLocalHTTPSCAIfAbsent does not
        // treat the device as unpinned.
        if (!match.data)
            co_return Unavailable{security::errSecDecode};
        co_return Found<Bytes>{std::move(*match.data)};
    }
    if (match.status == security::errSecItemNotFound)
        co_return Missing{};
    co_return Unavailable{match.status};
}

asio::awaitable<LocalHTTPSCAAddResult> addLocalHTTPSCAIfAbsent(Bytes der, std::string deviceId)
{
    auto guard = co_await localHTTPSCALock().lock();
    auto pinned = co_await readLocalHTTPSCA(deviceId);
    // An existing authority is never overwritten here, and an unreadable one ends as Failure
    // rather than an attempt to add. Missing is ruled out at this point, so the status passed last
    // cannot be returned.
    if (!std::holds_alternative<Missing>(pinned))
        co_return comparedWithPinned(pinned, der, security::errSecItemNotFound);
    auto status = co_await addItem(baseQuery(localHTTPSCAService, deviceId), der);
    if (status == security::errSecSuccess)
        co_return Added{};
    // Only a duplicate justifies a second read. It can occur despite the lock, which orders
    // callers within this process and does not hold back another one. If the item has vanished
    // again by then, the result is Failure with errSecDuplicateItem.
    if (status != security::errSecDuplicateItem)
        co_return Failure{status};
    // Another writer pinned an authority between the read and the add.
    co_return comparedWithPinned(co_await readLocalHTTPSCA(deviceId), der, security::errSecDuplicateItem);
}

asio::awaitable<LocalHTTPSCAReplaceResult> replaceLocalHTTPSCA(Bytes der, std::string deviceId)
{
    auto guard = co_await localHTTPSCALock().lock();
    auto query = baseQuery(localHTTPSCAService, deviceId);
    auto pinned = co_await readLocalHTTPSCA(deviceId);
    security::OSStatus status;
    if (auto* found = std::get_if<Found<Bytes>>(&pinned)) {
        // Equal bytes need no write, and Unchanged lets the caller tell this from a real
        // replacement.
        if (found->value == der)
            co_return Unchanged{};
        // Unlike writeItem, this also sets the accessibility, so a replaced authority ends up with
        // the same protection as one added by addItem.
        status = co_await updateItem(query,
                                     {.data = der, .accessibility = security::Accessibility::afterFirstUnlockThisDeviceOnly});
    } else if (auto* unavailable = std::get_if<Unavailable>(&pinned)) {
        // With the current authority unreadable, the replacement stops instead of writing over
        // something it could not compare.
        co_return Failure{unavailable->status};
    } else {
        status = co_await addItem(query, der);
    }
    if (status != security::errSecSuccess)
        co_return Failure{status};
    co_return Stored{};
}

asio::awaitable<void> deleteLocalHTTPSCA(std::string deviceId)
{
    auto guard = co_await localHTTPSCALock().lock();
    co_await deleteItem(baseQuery(localHTTPSCAService, deviceId));
}

asio::awaitable<bool> setPhotoBackupSourceId(std::string id, std::string deviceId, std::string accountId)
{
    // `id` needs to be UUID text, as readPhotoBackupSourceId answers errSecDecode for anything
    // else.
    co_return co_await writeItem(baseQuery(photoBackupSourceService, photoBackupAccount(deviceId, accountId)), bytesOf(id));
}

asio::awaitable<PhotoBackupSourceIdReadResult> readPhotoBackupSourceId(std::string deviceId, std::string accountId)
{
    co_return co_await readText<PhotoBackupSourceIdReadResult>(
        baseQuery(photoBackupSourceService, photoBackupAccount(deviceId, accountId)), isUUIDText);
}

asio::awaitable<bool> setPhotoBackupGrant(std::string grant, std::string deviceId, std::string accountId)
{
    auto query = photoBackupGrantQuery(deviceId, accountId);
    // Without a query the write is skipped and the result is false. An empty grant can be written,
    // but readPhotoBackupGrant would report it as undecodable.
    co_return query && co_await writeItem(std::move(*query), bytesOf(grant));
}

asio::awaitable<PhotoBackupGrantReadResult> readPhotoBackupGrant(std::string deviceId, std::string accountId)
{
    auto query = photoBackupGrantQuery(deviceId, accountId);
    // Unavailable rather than Missing: without an access group it is unknown whether a grant is
    // stored.
    if (!query)
        co_return Unavailable{security::errSecMissingEntitlement};
    co_return co_await readText<PhotoBackupGrantReadResult>(std::move(*query),
                                                            [](const std::string& text) { return !text.empty(); });
}

asio::awaitable<void> deletePhotoBackupGrant(std::string deviceId, std::string accountId)
{
    if (auto query = photoBackupGrantQuery(deviceId, accountId))
        co_await deleteItem(std::move(*query));
}

}
