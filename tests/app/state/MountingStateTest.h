#pragma once

#include "platform/netfs/SystemFileSystem.h"
#include "tests/app/state/AppStateTest.h"
#include "tests/support/MultiHostDevice.h"
#include "tests/support/ScriptedFileSystem.h"

#include <string>
#include <vector>

namespace tovrin::testing {

// A state whose network file system is scripted and mounts like gvfs, with a pinned device at
// nas.local. Volumes are listed as gvfs lists them: smb://<host>/<share>/ at a folder of /gvfs.
class MountingStateTest : public AppStateTest {
protected:
    MountingStateTest()
    {
        platform::netfs::replaceSystemFileSystem(fileSystem);
        fileSystem->mountLikeGvfs();
        device.pin();
    }
    ~MountingStateTest() override
    {
        stop();
        platform::netfs::replaceSystemFileSystem(nullptr);
    }

    struct Volume {
        std::string host;
        std::string sharename;
        std::string path;
    };
    // These volumes are mounted, and nothing else.
    void mounted(const std::vector<Volume>& volumes)
    {
        std::vector<platform::netfs::MountedVolume> listed;
        std::vector<std::string> table{"/"};
        for (const auto& volume : volumes) {
            listed.push_back({volume.path, "smb://" + volume.host + "/" + volume.sharename + "/"});
            table.push_back(volume.path);
        }
        fileSystem->setVolumes(std::move(listed));
        fileSystem->setMountTable(std::move(table));
    }

    std::size_t identityChecks(const std::string& host) const
    {
        return std::ranges::count(device.host(host).received(), "/trpc/system.discoveryInfo", &ReceivedRequest::target);
    }

    std::vector<Share> sharesOf(const std::string& id) const
    {
        const auto found = state->deviceShares->find(id);
        return found == state->deviceShares->end() ? std::vector<Share>() : found->second.items();
    }

    MultiHostDevice device{{"nas.local"}};
    const std::string id = device.deviceId;
    std::shared_ptr<ScriptedFileSystem> fileSystem = std::make_shared<ScriptedFileSystem>();
};

}
