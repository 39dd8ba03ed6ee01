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
class SimulatedDevice;

// A device saved and signed in, as the launch after a sign-in finds it, whose `shareCount` shares
// smbd serves through gvfs, with the secret service holding its login. The servers, the services
// and the application all live in a network namespace of the run's own, entered while this lives.
// One a process: the process's private session bus stays in the namespace of the first.
class SignedInSharingDevice {
public:
    // Whether the stored login's access token is still valid, or due for a renewal at the launch.
    enum class Access { valid, expired };

    // Nothing when something does not start; `whyNot` then says why.
    static std::unique_ptr<SignedInSharingDevice> start(std::size_t shareCount, std::string& whyNot,
                                                        Access access = Access::valid);
    ~SignedInSharingDevice();

    SambaShareServer& server() { return *server_; }
    const GvfsSession& gvfs() const { return *gvfs_; }
    PrivateSecretService& keyring() { return *keyring_; }
    SimulatedDevice& device();
    // How many shares gvfs shows in its FUSE folder.
    std::size_t sharesShown() const;
    // Whether the login is still stored, and the device still saved, for the next launch.
    bool signedIn() const;
    bool saved() const;
    // Whether the device's certificate authority is still pinned.
    bool pinned() const;

private:
    struct Device;
    struct Inside;

    SignedInSharingDevice();

    std::unique_ptr<NetworkNamespace> space_;
    std::unique_ptr<Inside> inside_;
    std::unique_ptr<SambaShareServer> server_;
    std::unique_ptr<GvfsSession> gvfs_;
    std::unique_ptr<PrivateSecretService> keyring_;
    std::unique_ptr<Device> device_;
};

}
