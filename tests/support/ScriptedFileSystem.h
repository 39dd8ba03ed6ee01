#pragma once

#include "core/HandBack.h"
#include "platform/netfs/NetworkFileSystem.h"

#include <map>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A network file system played by the test. Mounts answer the reply the test set (status 0 and
// no mount point unless told otherwise), at once or, while held, when the test releases them;
// the volumes and the mount table are what the test sets, and what mounts and unmounts leave
// once the test asks for gvfs's behaviour; unmounts and listings fail when told to. Every call
// is recorded, credentials included. Any thread may call.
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
    // From now on a successful mount without a mount point in its reply adds the share as gvfs
    // lists it (server and share folded, a folder under `root`) to the volumes and the mount
    // table and answers that folder; a share mounted already answers its folder again. An
    // unmount that succeeds removes the folder's volume and mount-table entry.
    void mountLikeGvfs(std::string root = "/gvfs");
    // Mounts of `url` answer `status` instead of the reply set.
    void refuseMount(std::string url, int status);
    // Mounts from now on wait until releaseMounts(), which answers them with the reply set then.
    void holdMounts();
    void releaseMounts();
    std::size_t heldMounts() const;

    void setVolumes(std::vector<platform::netfs::MountedVolume> volumes);
    void setMountTable(std::optional<std::vector<std::string>> mountPoints);
    void failUnmounts(platform::netfs::FileSystemError error);
    // Unmounts of `path` fail with the file system's "busy" error, and the volume stays.
    void makeBusy(std::string path);
    // The next unmount (of `path`, when one is given) waits, its volume still mounted, until
    // releaseUnmount() lets it go on.
    void holdNextUnmount(std::string path = {});
    void releaseUnmount();
    bool unmountHeld() const;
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
    struct HeldMount {
        std::string url;
        HandBack<void(platform::netfs::MountReply)> back;
    };
    // The answer to a mount of `url`; the mutex is held.
    platform::netfs::MountReply answerLocked(const std::string& url);

    mutable std::mutex mutex_;
    platform::netfs::MountReply reply_;
    std::optional<std::string> gvfsRoot_;
    std::map<std::string, int> refusals_;
    std::set<std::string> busy_;
    bool holding_ = false;
    std::vector<HeldMount> held_;
    // The path whose next unmount is held, empty for any; nothing while none is to be held.
    std::optional<std::string> unmountToHold_;
    std::optional<HandBack<void()>> heldUnmount_;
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
