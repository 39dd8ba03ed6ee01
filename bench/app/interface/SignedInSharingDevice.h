#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tovrin::testing {
class GvfsSession;
class NetworkNamespace;
class PrivateSecretService;
class SambaShareServer;
}

namespace tovrin::bench {

// A device saved and signed in, as the launch after a sign-in finds it, whose `shareCount` shares
// smbd serves through gvfs, with the secret service holding its login. The servers, the services
// and the application all live in a network namespace of the run's own, entered while this lives.
// One a process: the process's private session bus stays in the namespace of the first.
class SignedInSharingDevice {
public:
    // Nothing when something does not start; `whyNot` then says why.
    static std::unique_ptr<SignedInSharingDevice> start(std::size_t shareCount, std::string& whyNot);
    ~SignedInSharingDevice();

    testing::SambaShareServer& server() { return *server_; }
    const testing::GvfsSession& gvfs() const { return *gvfs_; }
    // How many shares gvfs shows in its FUSE folder.
    std::size_t sharesShown() const;
    // Whether the login is still stored, and the device still saved, for the next launch.
    bool signedIn() const;
    bool saved() const;

private:
    struct Device;
    struct Inside;

    SignedInSharingDevice();

    std::unique_ptr<testing::NetworkNamespace> space_;
    std::unique_ptr<Inside> inside_;
    std::unique_ptr<testing::SambaShareServer> server_;
    std::unique_ptr<testing::GvfsSession> gvfs_;
    std::unique_ptr<testing::PrivateSecretService> keyring_;
    std::unique_ptr<Device> device_;
};

}
