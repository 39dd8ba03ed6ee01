/*
 * Keeps sessions, pinned local HTTPS authorities, and photo backup source ids and grants as
 * keychain items, and turns store statuses into typed results that tell an absent item from an
 * unreadable one. Sessions are mirrored in a process-wide cache, which stands in when the store
 * cannot be read. Session operations hold sessionLock() and authority writes hold
 * localHTTPSCALock(), so a read, its comparison and the write that follows form one step within
 * the process. Helpers that expect the session lock must not take it again.
 */
#include "kit/api/Keychain.h"

#include "platform/bundle/Bundle.h"
#include "platform/security/SystemKeychain.h"

#include <cctype>
#include <map>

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
        // The copy is made while the mutex is held, so the caller keeps no reference into the map.
        return found->second;
    }
    void put(std::string_view deviceId, const Tovrind::Session& session)
    {
        std::lock_guard lock(mutex_);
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
    // The transparent comparator lets find() take a string_view without building a std::string.
    std::map<std::string, Tovrind::Session, std::less<>> sessions_;
};

SessionCache& sessionCache()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together.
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

// Updates only the data of an existing item, so an item keeps the accessibility it was added
// with; adds the item when there is none.
bool writeItem(const security::ItemQuery& query, const Bytes& data)
{
    auto store = security::systemKeychain();
    security::OSStatus status = store->updateItem(query, {.data = data, .accessibility = std::nullopt});
    // Only a missing item leads to an add. Any other update failure keeps its status and makes the
    // result false.
    if (status == security::errSecItemNotFound)
        status = store->addItem(query, data, security::Accessibility::afterFirstUnlockThisDeviceOnly);
    return status == security::errSecSuccess;
}

security::ItemMatch readItem(const security::ItemQuery& query)
{
    return security::systemKeychain()->copyMatching(query);
}

void deleteItem(const security::ItemQuery& query)
{
    security::systemKeychain()->deleteItem(query);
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

// Text that is not JSON and JSON that does not decode as a session both give nothing, which
// readSessionLocked() reports as Invalid.
std::optional<Tovrind::Session> decodedSession(const Bytes& data)
{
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
bool setSessionLocked(const Tovrind::Session& session, std::string_view deviceId)
{
    auto data = encodedSession(session);
    if (!data || !writeItem(baseQuery(sessionService, deviceId), *data))
        return false;
    // The cache changes only after the store has accepted the write, so a failed write leaves the
    // earlier cached session in place.
    sessionCache().put(deviceId, session);
    return true;
}

// The stored session, or the cached one when the Keychain cannot be read: the login that
// conditional operations compare against. The caller holds the session lock.
std::optional<Tovrind::Session> storedOrCachedSession(std::string_view deviceId)
{
    // The read also refreshes or clears the cache. Missing and Invalid both give nothing here,
    // which makes the conditional save and delete decline.
    return readSessionLocked(deviceId).session();
}

// Same or Different for a pinned authority, Failure with the read's status for an unreadable one,
// and Failure{statusIfMissing} when none is pinned.
LocalHTTPSCAAddResult comparedWithPinned(const LocalHTTPSCAReadResult& pinned, const Bytes& der, Status statusIfMissing)
{
    // Authorities count as the same only when their encoded bytes are equal.
    if (auto* found = std::get_if<Found<Bytes>>(&pinned))
        return found->value == der ? LocalHTTPSCAAddResult(Same{}) : LocalHTTPSCAAddResult(Different{});
    if (auto* unavailable = std::get_if<Unavailable>(&pinned))
        return Failure{unavailable->status};
    // After a duplicate-item refusal the second read may find the item gone again; the caller's
    // status then tells why the add failed.
    return Failure{statusIfMissing};
}

// An id may contain the separator itself; escaping it (and the escape character) keeps two
// different pairs from naming one item, while ordinary ids keep the plain "device:account" form.
std::string escapedPart(std::string_view part)
{
    std::string escaped;
    escaped.reserve(part.size());
    for (char character : part) {
        // Unescaped, the pairs ("a:b", "c") and ("a", "b:c") would both give "a:b:c"; escaped they
        // give "a%3Ab:c" and "a:b%3Ac". Escaping the percent sign keeps an id that already
        // contains "%3A" distinct from one containing a colon.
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
    return escapedPart(deviceId) + ":" + escapedPart(accountId);
}

// Grants live in an access group named by the bundle's info. Without that entry there is no query:
// writing answers false, reading answers errSecMissingEntitlement and deleting does nothing.
std::optional<security::ItemQuery> photoBackupGrantQuery(std::string_view deviceId, std::string_view accountId)
{
    auto accessGroup = platform::bundle::Bundle::main().info("TovrinPhotoBackupKeychainAccessGroup");
    if (!accessGroup)
        return std::nullopt;
    auto query = baseQuery(photoBackupGrantService, photoBackupAccount(deviceId, accountId));
    query.accessGroup = std::move(accessGroup);
    return query;
}

// Walks the text one sequence at a time: the lead byte gives the length and the top bits, each
// continuation byte adds six bits, and the finished code point is checked for range. Empty text is
// valid.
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
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            // Reached for leads 0x80 to 0xC1 and 0xF5 to 0xFF: stray continuation bytes, the two
            // leads that could only start overlong two-byte forms, and leads that would exceed
            // 0x10FFFF.
            return false;
        }
        // This must come before the continuation bytes are read, or a sequence cut off at the end
        // would be read past the text.
        if (at + length > text.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            auto continuation = static_cast<unsigned char>(text[at + next]);
            if ((continuation & 0xC0) != 0x80)
                return false;
            // For E2 82 AC the value goes from 0x02 to 0x82 and then to 0x20AC.
            codePoint = (codePoint << 6) | (continuation & 0x3F);
        }
        // Two-byte forms need no overlong check because their lead starts at 0xC2, which gives at
        // least 0x80. E0 80 80 yields 0 and is overlong, ED A0 80 yields the surrogate 0xD800, and
        // F4 90 80 80 yields 0x110000, which is past the last code point.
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
        // Each hyphen's index counts the hyphens before it: 8, then 8 + 1 + 4 = 13, then 18 and
        // 23.
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (character != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(character))) {
            // The cast above matters because isxdigit() is undefined for negative values other
            // than EOF, which a plain char can hold.
            return false;
        }
    }
    return true;
}

// A read of a text item: Missing, Unavailable with the Keychain's status, or the text when
// `usable` accepts it (else Unavailable{errSecDecode}).
template <typename Result, typename Usable>
Result readText(const security::ItemQuery& query, Usable usable)
{
    auto match = readItem(query);
    if (match.status == security::errSecItemNotFound)
        return Missing{};
    if (match.status != security::errSecSuccess)
        return Unavailable{match.status};
    // A successful read without data, with bytes that are not UTF-8, or with text that `usable`
    // refuses falls through to errSecDecode, so a damaged item is not mistaken for an absent one.
    if (match.data) {
        std::string text = textOf(*match.data);
        if (isValidUtf8(text) && usable(text))
            return Found<std::string>{std::move(text)};
    }
    return Unavailable{security::errSecDecode};
}

}

// An unreadable store gives the cached session, which may itself be empty; Missing and Invalid
// give nothing.
std::optional<Tovrind::Session> SessionReadResult::session() const
{
    if (auto* found = std::get_if<Found<Tovrind::Session>>(this))
        return found->value;
    if (auto* unavailable = std::get_if<SessionUnavailable>(this))
        return unavailable->cachedSession;
    return std::nullopt;
}

// Missing and Unavailable both become nothing here; a caller that must tell them apart has to
// inspect the result itself.
std::optional<std::string> PhotoBackupSourceIdReadResult::id() const
{
    if (auto* found = std::get_if<Found<std::string>>(this))
        return found->value;
    return std::nullopt;
}

// The mutex is not recursive: code that holds it must use readSessionLocked() or
// setSessionLocked(), since the public session functions lock it again.
std::mutex& sessionLock()
{
    static std::mutex lock;
    return lock;
}

std::mutex& localHTTPSCALock()
{
    static std::mutex lock;
    return lock;
}

// The access group stays unset here; photoBackupGrantQuery() is the one that fills it in.
security::ItemQuery baseQuery(std::string_view service, std::string_view account)
{
    return {.service = std::string(service), .account = std::string(account), .accessGroup = std::nullopt};
}

bool setSession(const Tovrind::Session& session, std::string_view deviceId)
{
    std::lock_guard lock(sessionLock());
    return setSessionLocked(session, deviceId);
}

SessionReadResult readSession(std::string_view deviceId)
{
    std::lock_guard lock(sessionLock());
    return readSessionLocked(deviceId);
}

void deleteSession(std::string_view deviceId)
{
    std::lock_guard lock(sessionLock());
    // The cached copy must go as well, or a later read that finds the store unavailable would
    // still offer the deleted session.
    sessionCache().remove(deviceId);
    deleteItem(baseQuery(sessionService, deviceId));
}

// The caller holds the session lock. Each definite answer from the store also brings the cache
// into line with it: found replaces the entry, while missing or undecodable removes it.
SessionReadResult readSessionLocked(std::string_view deviceId)
{
    auto match = readItem(baseQuery(sessionService, deviceId));
    if (match.status == security::errSecSuccess) {
        auto session = match.data ? decodedSession(*match.data) : std::nullopt;
        if (!session) {
            // Dropping the cached copy keeps a later unavailable read from bringing back a login
            // that the store no longer holds in usable form.
            sessionCache().remove(deviceId);
            return Invalid{};
        }
        // The cache must take its copy first, because the next line moves the session out.
        sessionCache().put(deviceId, *session);
        return Found<Tovrind::Session>{std::move(*session)};
    }
    if (match.status == security::errSecItemNotFound) {
        sessionCache().remove(deviceId);
        return Missing{};
    }
    // Any other status does not settle whether a session exists, so the cache is left alone and
    // its entry is returned beside the status.
    return SessionUnavailable{match.status, sessionCache().session(deviceId)};
}

bool saveSession(const Tovrind::Session& session, const Tovrind::Session& ifStoredMatches)
{
    std::lock_guard lock(sessionLock());
    // The check and the write share one lock, so no other login can slip in between through these
    // functions. If login B was stored while a save for login A was under way, A no longer matches
    // and the save answers false.
    auto candidate = storedOrCachedSession(ifStoredMatches.deviceId);
    if (!candidate || !candidate->belongsToSameLogin(ifStoredMatches))
        return false;
    // The session is filed under the device id that was compared, not under the one it carries
    // itself.
    return setSessionLocked(session, ifStoredMatches.deviceId);
}

void deleteSession(const Tovrind::Session& ifStoredMatches)
{
    std::lock_guard lock(sessionLock());
    auto candidate = storedOrCachedSession(ifStoredMatches.deviceId);
    // A different login, or none at all, leaves both the cache and the stored item untouched.
    if (!candidate || !candidate->belongsToSameLogin(ifStoredMatches))
        return;
    sessionCache().remove(ifStoredMatches.deviceId);
    deleteItem(baseQuery(sessionService, ifStoredMatches.deviceId));
}

// Takes no lock itself, so the add and replace functions can call it while they hold
// localHTTPSCALock().
LocalHTTPSCAReadResult readLocalHTTPSCA(std::string_view deviceId)
{
    auto match = readItem(baseQuery(localHTTPSCAService, deviceId));
    if (match.status == security::errSecSuccess) {
        if (!match.data)
            return Unavailable{security::errSecDecode};
        return Found<Bytes>{std::move(*match.data)};
    }
    if (match.status == security::errSecItemNotFound)
        return Missing{};
    return Unavailable{match.status};
}

LocalHTTPSCAAddResult addLocalHTTPSCAIfAbsent(const Bytes& der, std::string_view deviceId)
{
    std::lock_guard lock(localHTTPSCALock());
    auto pinned = readLocalHTTPSCA(deviceId);
    // A pin that exists is compared, not overwritten, and one that cannot be read ends in Failure.
    // Missing is ruled out here, so the status passed as the last argument is not used.
    if (!std::holds_alternative<Missing>(pinned))
        return comparedWithPinned(pinned, der, security::errSecItemNotFound);
    auto status = security::systemKeychain()->addItem(baseQuery(localHTTPSCAService, deviceId), der,
                                                      security::Accessibility::afterFirstUnlockThisDeviceOnly);
    if (status == security::errSecSuccess)
        return Added{};
    if (status != security::errSecDuplicateItem)
        return Failure{status};
    // Another writer pinned an authority between the read and the add.
    return comparedWithPinned(readLocalHTTPSCA(deviceId), der, security::errSecDuplicateItem);
}

LocalHTTPSCAReplaceResult replaceLocalHTTPSCA(const Bytes& der, std::string_view deviceId)
{
    std::lock_guard lock(localHTTPSCALock());
    auto query = baseQuery(localHTTPSCAService, deviceId);
    auto store = security::systemKeychain();
    auto pinned = readLocalHTTPSCA(deviceId);
    security::OSStatus status;
    if (auto* found = std::get_if<Found<Bytes>>(&pinned)) {
        // Equal bytes skip the write altogether, and the stored item keeps its accessibility.
        if (found->value == der)
            return Unchanged{};
        // Unlike writeItem(), this update sets the accessibility too, so a replaced pin ends up
        // with the same one as a newly added pin.
        status = store->updateItem(query, {.data = der, .accessibility = security::Accessibility::afterFirstUnlockThisDeviceOnly});
    } else if (auto* unavailable = std::get_if<Unavailable>(&pinned)) {
        // An unreadable pin may still be there, so nothing is written and the read's status is
        // passed on.
        return Failure{unavailable->status};
    } else {
        status = store->addItem(query, der, security::Accessibility::afterFirstUnlockThisDeviceOnly);
    }
    if (status != security::errSecSuccess)
        return Failure{status};
    return Stored{};
}

void deleteLocalHTTPSCA(std::string_view deviceId)
{
    std::lock_guard lock(localHTTPSCALock());
    deleteItem(baseQuery(localHTTPSCAService, deviceId));
}

// The id is written unchecked, but readPhotoBackupSourceId() accepts only UUID text and answers
// errSecDecode for anything else, so callers must pass that form.
bool setPhotoBackupSourceId(std::string_view id, std::string_view deviceId, std::string_view accountId)
{
    return writeItem(baseQuery(photoBackupSourceService, photoBackupAccount(deviceId, accountId)), bytesOf(id));
}

PhotoBackupSourceIdReadResult readPhotoBackupSourceId(std::string_view deviceId, std::string_view accountId)
{
    return readText<PhotoBackupSourceIdReadResult>(baseQuery(photoBackupSourceService, photoBackupAccount(deviceId, accountId)),
                                                   isUUIDText);
}

bool setPhotoBackupGrant(std::string_view grant, std::string_view deviceId, std::string_view accountId)
{
    auto query = photoBackupGrantQuery(deviceId, accountId);
    // Without an access group the short circuit gives false before anything is written. An empty
    // grant can be stored, but reading it back gives errSecDecode.
    return query && writeItem(*query, bytesOf(grant));
}

PhotoBackupGrantReadResult readPhotoBackupGrant(std::string_view deviceId, std::string_view accountId)
{
    auto query = photoBackupGrantQuery(deviceId, accountId);
    // A missing access group is reported as unavailable, not as Missing, so the caller does not
    // conclude that no grant was stored.
    if (!query)
        return Unavailable{security::errSecMissingEntitlement};
    return readText<PhotoBackupGrantReadResult>(*query, [](const std::string& text) { return !text.empty(); });
}

void deletePhotoBackupGrant(std::string_view deviceId, std::string_view accountId)
{
    if (auto query = photoBackupGrantQuery(deviceId, accountId))
        deleteItem(*query);
}

}
