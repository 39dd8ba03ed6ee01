#pragma once

#include "platform/security/GenericPasswordStore.h"

#include <memory>
#include <mutex>

namespace tovrin::platform::security {

// Items in the default collection of the Secret Service (the login keyring) on the session bus,
// under a schema with the attributes service, account and access group. A locked collection
// answers errSecInteractionNotAllowed; a missing service, a missing default collection and any
// D-Bus failure answer errSecNotAvailable, never errSecItemNotFound. Nothing ever prompts.
class SecretServiceStore final : public GenericPasswordStore {
public:
    // Connects to the Secret Service; nothing when it does not answer.
    static std::unique_ptr<SecretServiceStore> open();

    struct Connection;
    explicit SecretServiceStore(std::unique_ptr<Connection> connection);
    ~SecretServiceStore() override;

    OSStatus addItem(const ItemQuery& query, const Bytes& data, Accessibility accessibility) override;
    OSStatus updateItem(const ItemQuery& query, const ItemUpdate& update) override;
    ItemMatch copyMatching(const ItemQuery& query) override;
    OSStatus deleteItem(const ItemQuery& query) override;

private:
    std::mutex mutex_;
    // Dropped after a failure and opened again by the next call, so a restarted service is
    // picked up.
    std::unique_ptr<Connection> connection_;
};

}
