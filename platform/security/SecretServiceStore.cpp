/*
 * Turns keychain-style calls into blocking libsecret calls run on one serial queue. Each operation
 * starts with a lookup, which connects if needed, finds the default collection, refuses a locked
 * one and searches it; the operation then acts on the matches. The connection is the state shared
 * between calls, and after open() only the queue touches it, so it needs no lock. A failure other
 * than a lock drops it, and the next lookup connects again. Small owner types release the GLib
 * objects on every return path.
 */
#include "platform/security/SecretServiceStore.h"

#include "core/DispatchQueue.h"
#include "platform/security/KeychainLogger.h"

#include <libsecret/secret.h>

#include <string>

namespace tovrin::platform::security {

namespace {

// Gives back one reference, so these owners must be built only from calls that hand a reference
// over.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename Object>
using ObjectPointer = std::unique_ptr<Object, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPointer = std::unique_ptr<GError, ErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPointer = std::unique_ptr<GHashTable, HashTableUnref>;

struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePointer = std::unique_ptr<SecretValue, ValueUnref>;

// Frees the list nodes and drops the reference held on each item; a pointer taken from a node is
// borrowed and must not outlive the list.
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemListPointer = std::unique_ptr<GList, ItemListFree>;

// Collects a GError out-parameter into an owner.
class ErrorOut {
public:
    // Lets &error be passed where GLib expects a GError**. GLib wants the pointer behind it to be
    // null at the start of a call.
    GError** operator&() { return &raw_; }
    // Leaves null behind, so the same object can serve the next call, as it does in lookUp().
    ErrorPointer take() { return ErrorPointer(std::exchange(raw_, nullptr)); }
    ~ErrorOut()
    {
        if (raw_)
            g_error_free(raw_);
    }

private:
    GError* raw_ = nullptr;
};

// With SECRET_SCHEMA_NONE the schema's name is stored with an item and matched in searches, so
// changing the name or an attribute would hide the items already saved. The null entry ends the
// attribute list.
const SecretSchema schema = {
    "com.tovrin.app.GenericPassword",
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// An item without an access group carries an empty one, so that the two never match.
AttributesPointer attributesOf(const ItemQuery& query)
{
    return AttributesPointer(secret_attributes_build(&schema, "service", query.service.c_str(), "account",
                                                     query.account.c_str(), "access-group",
                                                     query.accessGroup.value_or("").c_str(), nullptr));
}

ValuePointer valueOf(const Bytes& data)
{
    // An empty vector's data() may be null, so an empty string stands in for it. The length is
    // passed explicitly, which keeps zero bytes inside the data.
    const gchar* bytes = data.empty() ? "" : reinterpret_cast<const gchar*>(data.data());
    return ValuePointer(secret_value_new(bytes, gssize(data.size()), "application/octet-stream"));
}

// A lock shows up in two forms: as libsecret's own error code, or as a D-Bus error that carries
// the service's error name. Both must be recognised, or failed() would report a locked store as
// unavailable and drop a working connection.
bool isLockedError(const GError* error)
{
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        return true;
    if (!g_dbus_error_is_remote_error(error))
        return false;
    // The name is a copy that the caller has to free, so the comparison is finished before g_free.
    gchar* name = g_dbus_error_get_remote_error(error);
    bool locked = name && std::string_view(name) == "org.freedesktop.Secret.Error.IsLocked";
    g_free(name);
    return locked;
}

}

struct SecretServiceStore::Connection {
    ObjectPointer<SecretService> service;
};

namespace {

using Connected = std::unique_ptr<SecretServiceStore::Connection>;

Connected connect()
{
    ErrorOut error;
    // Opening the session here as well makes a service that cannot transfer secrets fail now, not
    // at the first read or write. This call makes a new proxy instead of using libsecret's shared
    // one, so connecting again really starts over.
    auto* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        auto failure = error.take();
        keychainLogger().info("Cannot open the Secret Service: %{public}s", failure ? failure->message : "unknown error");
        return nullptr;
    }
    return std::make_unique<SecretServiceStore::Connection>(SecretServiceStore::Connection{ObjectPointer<SecretService>(service)});
}

// The items of the default collection that match a query, or why there are none to act on.
struct Lookup {
    // The answer for every early return in lookUp() that sets no other status.
    OSStatus status = errSecNotAvailable;
    // Also set when nothing matched, because addItemNow() creates the new item in it.
    ObjectPointer<SecretCollection> collection;
    ItemListPointer items;
};

// Answers the status of a failed call; a failure other than a lock drops the connection.
OSStatus failed(Connected& connection, ErrorPointer error, const char* step)
{
    // A locked store is still a working one, so the connection stays for the next call.
    if (error && isLockedError(error.get()))
        return errSecInteractionNotAllowed;
    keychainLogger().error("Secret Service call failed: step=%{public}s error=%{public}s", step,
                   error ? error->message : "unknown error");
    connection.reset();
    return errSecNotAvailable;
}

// The common first step of all four operations. Items are present exactly when the status is
// errSecSuccess, and errSecItemNotFound is given only after a search that went through, so a
// caller never takes an unreachable store for an empty one.
Lookup lookUp(Connected& connection, const ItemQuery& query, bool loadSecrets)
{
    Lookup lookup;
    if (!connection)
        connection = connect();
    if (!connection)
        return lookup;

    ErrorOut error;
    lookup.collection.reset(secret_collection_for_alias_sync(connection->service.get(), SECRET_COLLECTION_DEFAULT,
                                                             SECRET_COLLECTION_NONE, nullptr, &error));
    // A null collection alone does not mean failure: it also comes back without an error when no
    // default collection is set. The error is therefore looked at first, and only a real failure
    // drops the connection.
    if (auto failure = error.take()) {
        lookup.status = failed(connection, std::move(failure), "default collection");
        return lookup;
    }
    if (!lookup.collection) {
        keychainLogger().error("Secret Service has no default collection");
        return lookup;
    }
    // Checked before the search, so that a lock is reported as a lock. Nothing here asks for an
    // unlock, which is what could bring up a prompt.
    if (secret_collection_get_locked(lookup.collection.get())) {
        lookup.status = errSecInteractionNotAllowed;
        return lookup;
    }

    auto attributes = attributesOf(query);
    // Without SECRET_SEARCH_ALL the search stops at one match, while update and delete have to
    // reach all of them. Secrets are loaded only for a read; the other operations need just the
    // items.
    auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE));
    lookup.items.reset(secret_collection_search_sync(lookup.collection.get(), &schema, attributes.get(), flags, nullptr, &error));
    // An empty result is a null list, the same as after a failure; only the error tells them
    // apart.
    if (auto failure = error.take()) {
        lookup.status = failed(connection, std::move(failure), "search");
        return lookup;
    }
    lookup.status = lookup.items ? errSecSuccess : errSecItemNotFound;
    return lookup;
}

SecretItem* itemAt(GList* node)
{
    return SECRET_ITEM(node->data);
}

// The blocking bodies of the four operations, run on the store's queue.

OSStatus addItemNow(Connected& connection, const ItemQuery& query, const Bytes& data)
{
    // The login collection is unlocked with the user's session and never leaves this machine,
    // which is what the one accessibility class in use asks for.
    auto lookup = lookUp(connection, query, false);
    // The service itself would accept a second item with the same attributes under
    // SECRET_ITEM_CREATE_NONE, so the duplicate is caught here. The serial queue keeps this
    // store's other calls from coming between the check and the create.
    if (lookup.status == errSecSuccess)
        return errSecDuplicateItem;
    // Past this point the lookup is known to hold an unlocked collection.
    if (lookup.status != errSecItemNotFound)
        return lookup.status;

    auto attributes = attributesOf(query);
    auto value = valueOf(data);
    // Shown to the user by keyring managers and not used for matching: service "sync" and account
    // "main" give "sync (main)".
    std::string label = query.service + " (" + query.account + ")";
    ErrorOut error;
    ObjectPointer<SecretItem> item(secret_item_create_sync(lookup.collection.get(), &schema, attributes.get(), label.c_str(),
                                                           value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
    if (!item)
        return failed(connection, error.take(), "create");
    return errSecSuccess;
}

// Writes the new data to every match, so a later read gets it whichever match comes first. It
// stops at the first failure, and the items before that one already hold the new data; repeating
// the update sets them all again.
OSStatus updateItemNow(Connected& connection, const ItemQuery& query, const ItemUpdate& update)
{
    auto lookup = lookUp(connection, query, false);
    if (lookup.status != errSecSuccess)
        return lookup.status;
    auto value = valueOf(update.data);
    for (GList* node = lookup.items.get(); node; node = node->next) {
        ErrorOut error;
        if (!secret_item_set_secret_sync(itemAt(node), value.get(), nullptr, &error))
            return failed(connection, error.take(), "set secret");
    }
    return errSecSuccess;
}

ItemMatch copyMatchingNow(Connected& connection, const ItemQuery& query)
{
    auto lookup = lookUp(connection, query, true);
    if (lookup.status != errSecSuccess)
        return {lookup.status, std::nullopt};
    // errSecSuccess guarantees at least one node, so the head is not null. With several matches
    // the first one answers.
    SecretItem* item = itemAt(lookup.items.get());
    ValuePointer value(secret_item_get_secret(item));
    // The item was found but its secret was not loaded. The item's own lock state decides the
    // answer, and errSecItemNotFound would be wrong here because the item exists.
    if (!value)
        return {secret_item_get_locked(item) ? errSecInteractionNotAllowed : errSecNotAvailable, std::nullopt};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    auto* first = reinterpret_cast<const std::uint8_t*>(bytes);
    // Copies the bytes while value still owns them; the length comes from the service, so zero
    // bytes survive.
    return {errSecSuccess, Bytes(first, first + length)};
}

// Removes every match, so that none is left for a later read to find.
OSStatus deleteItemNow(Connected& connection, const ItemQuery& query)
{
    auto lookup = lookUp(connection, query, false);
    if (lookup.status != errSecSuccess)
        return lookup.status;
    for (GList* node = lookup.items.get(); node; node = node->next) {
        ErrorOut error;
        if (!secret_item_delete_sync(itemAt(node), nullptr, &error))
            return failed(connection, error.take(), "delete");
    }
    return errSecSuccess;
}

}

struct SecretServiceStore::Service {
    DispatchQueue queue = DispatchQueue::serial("com.tovrin.app.secret-service");
    // Dropped after a failure and opened again by the next call, so a restarted service is
    // picked up.
    Connected connection;
};

std::unique_ptr<SecretServiceStore> SecretServiceStore::open()
{
    // Runs on the caller's thread instead of the queue, which is fine because no store shares this
    // connection yet.
    auto connection = connect();
    if (!connection)
        return nullptr;
    return std::make_unique<SecretServiceStore>(std::move(connection));
}

SecretServiceStore::SecretServiceStore(std::unique_ptr<Connection> connection)
    : service_(std::make_shared<Service>(Service{.connection = std::move(connection)}))
{
}

// Gives up only the store's own share of the service; a call already queued holds another and can
// still finish.
SecretServiceStore::~SecretServiceStore() = default;

asio::awaitable<OSStatus> SecretServiceStore::addItem(ItemQuery query, Bytes data, Accessibility)
{
    // The lambda owns all it uses. It captures the shared service and not this, so the store may
    // be destroyed while the call waits, and the connection is read only once the lambda runs on
    // the queue.
    co_return co_await service_->queue.run([service = service_, query = std::move(query), data = std::move(data)] {
        return addItemNow(service->connection, query, data);
    });
}

asio::awaitable<OSStatus> SecretServiceStore::updateItem(ItemQuery query, ItemUpdate update)
{
    co_return co_await service_->queue.run([service = service_, query = std::move(query), update = std::move(update)] {
        return updateItemNow(service->connection, query, update);
    });
}

asio::awaitable<ItemMatch> SecretServiceStore::copyMatching(ItemQuery query)
{
    co_return co_await service_->queue.run(
        [service = service_, query = std::move(query)] { return copyMatchingNow(service->connection, query); });
}

asio::awaitable<OSStatus> SecretServiceStore::deleteItem(ItemQuery query)
{
    co_return co_await service_->queue.run(
        [service = service_, query = std::move(query)] { return deleteItemNow(service->connection, query); });
}

}
