#pragma once

#include <memory>
#include <string>
#include <thread>

namespace tovrin::testing {

// A Secret Service that answers no item search until the test lets it: a proxy on this
// process's private session bus that passes each call on to the real service there
// (PrivateSecretService) and holds back the answers to SearchItems until release(). While it
// lives, libsecret in this process talks to the proxy instead of the real service
// (SECRET_SERVICE_BUS_NAME).
class HeldSecretService {
public:
    HeldSecretService();
    ~HeldSecretService();
    HeldSecretService(const HeldSecretService&) = delete;
    HeldSecretService& operator=(const HeldSecretService&) = delete;

    // Whether the proxy runs; failure() tells why not.
    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // How many answers the proxy has held back so far.
    int heldAnswers() const;
    // Sends the answers held so far, and every later one as it comes. From any thread.
    void release();

private:
    struct Proxy;
    std::unique_ptr<Proxy> proxy_;
    std::thread thread_;
    std::string failure_;
};

}
