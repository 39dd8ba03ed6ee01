#pragma once

#include "core/Asio.h"
#include "core/DispatchQueue.h"

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The one place where the application mounts SMB shares, unmounts them and lists what is
// mounted (through platform::netfs::systemFileSystem()), and the rules by which mounted volumes
// are matched to a device. The slow operations suspend their caller. A caller's cancellation
// ends its wait for a mount, an unmount or a priming at once with CancellationError, while the
// operation goes on in the file system, its outcome unheard. The tests and filters answer at
// once, without asking the file system.
namespace tovrin::Mounter {

// One mounted SMB volume: the host and share of the URL that mounts it again, and its local
// folder. It has no equality: each comparison names the fields it compares, and how.
struct MountedShare {
    std::string host;
    std::string sharename;
    std::string path;
};

// A failed mount, with the file system's reason when it gave one; both go to the log only.
class MountError : public std::runtime_error {
public:
    explicit MountError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason))
    {
    }
    std::string message() const { return what(); }
    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

// Where the blocking work of the mounter runs.
const DispatchQueue& queue();

// Mounts smb://host/sharename with the credentials and answers the share's local folder.
// `forceNewSession` asks for a new SMB session and `silent` for no system interface. Throws
// MountError, or CancellationError when the caller is cancelled.
asio::awaitable<std::string> mount(std::string host, std::string sharename, std::string username,
                                   std::string password, bool forceNewSession, bool silent);

// Unmounts the volume at the local folder `path`; throws the file system's error
// (platform::netfs::FileSystemError) unchanged, or CancellationError when the caller is cancelled.
asio::awaitable<void> unmount(std::string path);

// The mounted SMB volumes, in the file system's order; volumes that cannot be read are left out.
asio::awaitable<std::vector<MountedShare>> mountedShares();

// Lists the folder at `path` once, so that later access to the share is quick; throws only
// CancellationError.
asio::awaitable<void> primeNetworkVolumeAccess(std::string path);

// Whether something is mounted on exactly `path` (a trailing slash makes another path); false
// when the mount table cannot be read.
bool isMountPoint(std::string_view path);

// The volumes of `mounts`, in order, whose host is one of `hosts`, or that a known mount of the
// device names by path, share and host. Hosts compare by hostKey(), shares by their keys.
std::vector<MountedShare> filterMounts(const std::vector<MountedShare>& mounts, const std::set<std::string>& hosts,
                                       const std::vector<MountedShare>& knownMounts);

// Whether the two hosts have the same hostKey().
bool isSameHost(std::string_view left, std::string_view right);

// Whether the two share names have the same key: the file system lists a share under its folded
// name ("photos" for "Photos"), so exact names would never match.
bool isSameShare(std::string_view left, std::string_view right);

// Whether the two describe one volume: the same path, the same share and the same host.
bool isSameMount(const MountedShare& left, const MountedShare& right);

// Throws MountError for a share name that is empty, holds "/" or "\", or is "." or "..".
void validateSharename(std::string_view sharename);

}
