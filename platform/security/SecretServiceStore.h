#pragma once

#include "platform/security/GenericPasswordStore.h"

#include <memory>

namespace tovrin::platform::security {

// Items in the default collection of the Secret Service (the login keyring) on the session bus,
// under a schema with the attributes service, account and access group. A locked collection
// answers errSecInteractionNotAllowed; a missing service, a missing default collection and any
// D-Bus failure answer errSecNotAvailable, never errSecItemNotFound. Nothing ever prompts. The
// service's calls block for as long as it takes to answer (up to the D-Bus time-out), so every
// item operation makes them on the store's own serial queue, one at a time.
class SecretServiceStore final : public GenericPasswordStore {
public:
    // Connects to the Secret Service; nothing when it does not answer. Blocks until the service
    // has answered: call it off the main loop.
    static std::unique_ptr<SecretServiceStore> open();

    struct Connection;
    explicit SecretServiceStore(std::unique_ptr<Connection> connection);
    ~SecretServiceStore() override;

    asio::awaitable<OSStatus> addItem(ItemQuery query, Bytes data, Accessibility accessibility) override;
    asio::awaitable<OSStatus> updateItem(ItemQuery query, ItemUpdate update) override;
    asio::awaitable<ItemMatch> copyMatching(ItemQuery query) override;
    asio::awaitable<OSStatus> deleteItem(ItemQuery query) override;

private:
    // The queue and the connection it alone uses, shared with the calls queued on it.
    struct Service;
    std::shared_ptr<Service> service_;
};

}
