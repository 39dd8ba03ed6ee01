#pragma once

#include "core/Asio.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace tovrin::platform::updates {
class SoftwareUpdater;
class UserDriver;
struct UpdaterHost;
}

namespace tovrin::updates {

// The update engine as the interface gets it: how to make it around a user driver, and how to
// run work on the thread it lives on. Every call of the engine goes through `post`.
struct UpdateEngine {
    using Make = std::function<std::shared_ptr<platform::updates::SoftwareUpdater>(
        std::shared_ptr<platform::updates::UserDriver> driver)>;
    using Post = std::function<void(std::function<void()> work)>;

    Make make;
    Post post;

    // The real engine on the state thread's loop, configured from the main bundle and the place
    // of `executable`.
    static UpdateEngine onLoop(asio::any_io_executor loop, platform::updates::UpdaterHost host,
                               std::filesystem::path executable);
};

}
