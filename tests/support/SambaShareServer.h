#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// smbd for one test, on 127.0.0.1 at a free port, with its configuration, password database and
// shared folders in a folder of its own. The user running the test signs in with password().
// smbd serves files as that user only when it runs as root, so it needs root.
class SambaShareServer {
public:
    // What this machine lacks to run smbd (root, or a program that is not installed); nothing
    // when it has everything.
    static std::optional<std::string> missingRequirement();
    // Serves a folder for each share name at `port`, a free one when 0 (a fixed one, such as SMB's
    // own 445, only in a network namespace of the test's own); nothing when smbd does not start
    // (`whyNot` says why).
    static std::unique_ptr<SambaShareServer> start(const std::vector<std::string>& shares, std::string& whyNot,
                                                   int port = 0);
    ~SambaShareServer();

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The folder that the share serves.
    std::filesystem::path folder(const std::string& share) const;
    // Stops smbd and every process it started where they stand, until `answering` is true again:
    // their connections stay open and nothing on them is answered, as of a server that has stopped
    // answering SMB.
    void answer(bool answering);

private:
    SambaShareServer() = default;
    bool configure(const std::vector<std::string>& shares, int port, std::string& whyNot);
    bool addUser(std::string& whyNot);
    bool startDaemon(std::string& whyNot);

    std::filesystem::path directory_;
    std::vector<std::string> shares_;
    int port_ = 0;
    std::string user_;
    std::string password_ = "tovrin-smb-test";
    std::optional<ChildProcess> daemon_;
    bool stopped_ = false;
};

}
