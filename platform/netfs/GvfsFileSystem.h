#pragma once

#include "platform/netfs/NetworkFileSystem.h"

#include <memory>

namespace tovrin::platform::netfs {

// SMB shares mounted through GIO by the session's gvfs daemon, as the file manager mounts
// them. A share's local folder is its folder under gvfsd-fuse ($XDG_RUNTIME_DIR/gvfs/…); without
// gvfsd-fuse shares mount without one, which is logged once at the start. The GIO objects live
// on one thread of the backend, which keeps the list of mounted volumes up to date as gvfs
// reports changes, so listings and the mount table never wait for gvfs. One backend at a time
// per process: GIO's volume monitor is the process's.
class GvfsFileSystem final : public NetworkFileSystem {
public:
    GvfsFileSystem();
    // Mounts and unmounts still under way end with a failure first.
    ~GvfsFileSystem() override;

    asio::awaitable<MountReply> mountURLSync(std::string url, std::string user, std::string password,
                                             Options openOptions, Options mountOptions) override;
    std::vector<MountedVolume> mountedVolumeURLs() override;
    asio::awaitable<void> unmountAndEjectDevice(std::string path) override;
    std::optional<std::vector<std::string>> mountTable(bool noWait) override;
    std::vector<std::string> listDirectory(const std::string& path) override;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}
