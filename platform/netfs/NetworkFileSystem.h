#pragma once

#include "core/Asio.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tovrin::platform::netfs {

// Open and mount options of a mount, by key. A key that is absent is not the same as false.
using Options = std::map<std::string, std::variant<bool, std::string>>;

inline constexpr std::string_view forceNewSessionKey = "ForceNewSession";
inline constexpr std::string_view uiOptionKey = "UIOption";
inline constexpr std::string_view uiOptionNoUI = "NoUI";

// What a mount answers: status 0 for a mounted share (also one that was mounted already),
// otherwise a non-zero error code of the file system with its reason; and the local folders of
// the mounted share, when it has one.
struct MountReply {
    int status = 0;
    std::vector<std::string> mountPoints;
    std::string failure;
};

// One mounted volume: its local folder and the URL that would mount it again (absent when it
// cannot be read).
struct MountedVolume {
    std::string path;
    std::optional<std::string> remountURL;
};

// A refused unmount or listing as the file system reports it, with its error domain and code;
// what() is its localized description.
class FileSystemError : public std::exception {
public:
    FileSystemError(std::string domain, std::int64_t code, std::string description);

    const std::string& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    std::string domain_;
    std::int64_t code_;
    std::string description_;
};

// The network file systems of the user's session: mounting SMB shares, the volumes mounted now,
// unmounting them, the mount table and directory listings. Mounts and unmounts answer on the
// caller's executor and are not cancelled by the caller's cancellation. The other calls answer
// on the calling thread, any thread; only a listing waits for the share's server.
class NetworkFileSystem {
public:
    virtual ~NetworkFileSystem() = default;

    // Mounts the share at `url` (no credentials in it) and answers once the mount has ended. The
    // user name and password are given to the file system only if it asks for them, once.
    virtual asio::awaitable<MountReply> mountURLSync(std::string url, std::string user, std::string password,
                                                     Options openOptions, Options mountOptions) = 0;

    // The mounted network volumes, in the file system's order.
    virtual std::vector<MountedVolume> mountedVolumeURLs() = 0;

    // Unmounts (and ejects, where that applies) the volume whose local folder is `path`; throws
    // FileSystemError when it is refused or nothing is mounted there.
    virtual asio::awaitable<void> unmountAndEjectDevice(std::string path) = 0;

    // The folders that something is mounted on now, kernel mounts and network volumes alike;
    // nothing when the table cannot be read. With `noWait` the network volumes are those last
    // reported, without asking the file system again.
    virtual std::optional<std::vector<std::string>> mountTable(bool noWait) = 0;

    // The names in the folder at `path`; throws std::system_error when it cannot be listed.
    virtual std::vector<std::string> listDirectory(const std::string& path) = 0;
};

}
