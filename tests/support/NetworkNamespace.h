#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovrin::testing {

// A network namespace of the test's own, with only its loopback link (up), where the test
// changes links, addresses and routes through ip(8). It is deleted when destroyed.
class NetworkNamespace {
public:
    // Nothing when this machine cannot make one; `whyNot` then says why.
    static std::unique_ptr<NetworkNamespace> create(std::string& whyNot);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // Runs `ip -n <namespace> arguments…` to its end.
    ::testing::AssertionResult ip(const std::vector<std::string>& arguments) const;
    // Runs the ip(8) commands of `lines`, one a line, in one process (ip -batch).
    ::testing::AssertionResult ipBatch(const std::vector<std::string>& lines) const;
    // Runs `work` on this thread inside the namespace: the sockets it opens belong to it.
    void inside(const std::function<void()>& work) const;

    // This thread inside the namespace until the stay ends: the sockets it opens and the threads
    // it starts meanwhile belong to the namespace.
    class Stay {
    public:
        explicit Stay(const NetworkNamespace& space);
        ~Stay();
        Stay(const Stay&) = delete;
        Stay& operator=(const Stay&) = delete;

    private:
        int own_;
    };

private:
    NetworkNamespace() = default;

    std::string name_;
    std::filesystem::path directory_;
    bool made_ = false;
};

}
