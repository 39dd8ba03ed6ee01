#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A real avahi-daemon for tests, confined to a network namespace of its own where it sees only
// loopback, reached by clients through the system bus (started here unless one answers already).
// Everything it starts runs under a time limit and is stopped by pid when it goes.
class AvahiSandbox {
public:
    // What this machine lacks to run it (root, or a program that is not installed); nothing when
    // it has everything.
    static std::optional<std::string> missingRequirement();
    // Nothing when it does not start; `whyNot` then says why.
    static std::unique_ptr<AvahiSandbox> start(std::string& whyNot);
    ~AvahiSandbox();

    // The name the daemon announces for its host, with ".local".
    const std::string& hostName() const { return hostName_; }

    // Announces a service until the returned process is stopped (or the daemon goes), on the
    // daemon's own host or on `host`, whose address it does not announce.
    std::optional<ChildProcess> publish(const std::string& name, const std::string& type, int port,
                                        const std::vector<std::string>& txt,
                                        const std::optional<std::string>& host = std::nullopt);
    struct Service {
        std::string name;
        std::string type;
        int port = 0;
        std::vector<std::string> txt;
        std::optional<std::string> host;
    };
    // Announces all of `services` at once, until the returned process (whose group holds their
    // publishers) is stopped: a large test process forks too slowly to start many one by one.
    std::optional<ChildProcess> publishAll(const std::vector<Service>& services);
    // Stops the daemon and starts it again; false (with the reason) when it does not come back.
    bool restartDaemon(std::string& whyNot);

private:
    AvahiSandbox();
    bool startBus(std::string& whyNot);
    bool startDaemon(std::string& whyNot);

    std::filesystem::path directory_;
    std::string namespaceName_;
    std::string hostName_;
    bool namespaceMade_ = false;
    std::optional<ChildProcess> bus_;
    std::optional<ChildProcess> daemon_;
    int daemonStarts_ = 0;
    int publishScripts_ = 0;
};

}
