#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace tovrin::testing {

// A Secret Service that answers every item search only after `delay`: a proxy on this process's
// private session bus that passes each call on to the real service there (PrivateSecretService)
// and holds back the answers to SearchItems. While it lives, libsecret in this process talks to
// the proxy instead of the real service (SECRET_SERVICE_BUS_NAME).
class SlowSecretService {
public:
    explicit SlowSecretService(std::chrono::milliseconds delay);
    ~SlowSecretService();
    SlowSecretService(const SlowSecretService&) = delete;
    SlowSecretService& operator=(const SlowSecretService&) = delete;

    // Whether the proxy runs; failure() tells why not.
    bool running() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // How many answers the proxy has held back so far.
    int delayedAnswers() const;

private:
    struct Proxy;
    std::unique_ptr<Proxy> proxy_;
    std::thread thread_;
    std::string failure_;
};

}
