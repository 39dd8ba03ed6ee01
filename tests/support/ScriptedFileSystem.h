#pragma once

#include "kit/core/HandBack.h"
#include "platform/netfs/NetworkFileSystem.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A network file system played by the test. Mounts answer the reply the test set (status 0 and
// no mount point unless told otherwise), at once or, while held, when the test releases them;
// the volumes and the mount table are what the test sets; unmounts and listings fail when told
// to. Every call is recorded, credentials included. Any thread may call.
class ScriptedFileSystem final : public platform::netfs::NetworkFileSystem {
public:
    struct Mount {
        std::string url;
        std::string user;
        std::string password;
        platform::netfs::Options openOptions;
        platform::netfs::Options mountOptions;
    };

    void answerMounts(platform::netfs::MountReply reply);
    // Mounts from now on wait until releaseMounts(), which answers them with the reply set then.
    void holdMounts();
    void releaseMounts();
    std::size_t heldMounts() const;

    void setVolumes(std::vector<platform::netfs::MountedVolume> volumes);
    void setMountTable(std::optional<std::vector<std::string>> mountPoints);
    void failUnmounts(platform::netfs::FileSystemError error);
    void failListings();

    std::vector<Mount> mounts() const;
    std::vector<std::string> unmounts() const;
    std::vector<std::string> listings() const;
    int volumeListings() const;

    // NetworkFileSystem
    asio::awaitable<platform::netfs::MountReply> mountURLSync(std::string url, std::string user, std::string password,
                                                              platform::netfs::Options openOptions,
                                                              platform::netfs::Options mountOptions) override;
    std::vector<platform::netfs::MountedVolume> mountedVolumeURLs() override;
    asio::awaitable<void> unmountAndEjectDevice(std::string path) override;
    std::optional<std::vector<std::string>> mountTable(bool noWait) override;
    std::vector<std::string> listDirectory(const std::string& path) override;

private:
    mutable std::mutex mutex_;
    platform::netfs::MountReply reply_;
    bool holding_ = false;
    std::vector<HandBack<void(platform::netfs::MountReply)>> held_;
    std::vector<platform::netfs::MountedVolume> volumes_;
    std::optional<std::vector<std::string>> mountTable_ = std::vector<std::string>{"/"};
    std::optional<platform::netfs::FileSystemError> unmountFailure_;
    bool listingsFail_ = false;
    std::vector<Mount> mounts_;
    std::vector<std::string> unmounts_;
    std::vector<std::string> listings_;
    int volumeListings_ = 0;
};

}
