#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tovrin::testing {

// gnome-keyring's Secret Service on this process's private session bus, with its own HOME and
// a 0700 XDG_RUNTIME_DIR, so the user's keyrings are never touched. The login keyring is
// created with a password given on standard input, and either stays unlocked or is locked
// (the daemon is started a second time without the password).
class PrivateSecretService {
public:
    enum class Login { unlocked, locked };

    // The program this machine lacks to run it; nothing when it has them all.
    static std::optional<std::string> missingRequirement();

    explicit PrivateSecretService(Login login = Login::unlocked);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Whether the service runs; failure() tells why not.
    bool running() const { return daemon_ != nullptr; }
    const std::string& failure() const { return failure_; }

    // Ends the daemon and waits until its name has left the bus.
    void stop();
    // After stop(): the daemon again, on the keyrings it left, unlocked; false when it does not
    // start (failure() tells why).
    bool restart();
    // Stops the daemon where it stands until `answering` is true again: calls to it wait
    // unanswered, as for a keyring that hangs.
    void answer(bool answering);

private:
    std::string start(bool unlock);

    std::filesystem::path directory_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string failure_;
    bool stopped_ = false;
};

}
