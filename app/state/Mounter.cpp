/*
 * Mounts, unmounts and lists SMB volumes through the system file system, and matches volumes to
 * hosts and shares by their keys. mount() checks the share name, builds the URL and takes the
 * folder from the reply, or failing that from the list of mounted volumes. Mounting, unmounting
 * and priming run detached from a cancelled caller, so that work must own everything it uses.
 */
#include "app/state/Mounter.h"

#include "app/state/HostKey.h"
#include "app/state/SMBURL.h"
#include "core/DetachedOnCancellation.h"
#include "platform/netfs/ShareKey.h"
#include "platform/netfs/SystemFileSystem.h"

#include <algorithm>

namespace tovrin::Mounter {

namespace {

using platform::netfs::shareKey;
using platform::netfs::systemFileSystem;

std::vector<MountedShare> sharesOf(const std::vector<platform::netfs::MountedVolume>& volumes)
{
    std::vector<MountedShare> shares;
    for (const auto& volume : volumes) {
        // A volume without a remount URL, or whose URL yields no SMB share, is skipped, so callers
        // see SMB volumes only.
        if (!volume.remountURL)
            continue;
        if (auto share = smbShareOf(*volume.remountURL))
            shares.push_back({std::move(share->host), std::move(share->sharename), volume.path});
    }
    return shares;
}

}

const DispatchQueue& queue()
{
    static const DispatchQueue queue = DispatchQueue::concurrent("com.tovrin.app.smb-filesystem");
    return queue;
}

void validateSharename(std::string_view sharename)
{
    // Dots are refused only as the whole name: "photos.old" passes, while ".." and "photos/2024"
    // throw.
    if (sharename.empty() || sharename.find_first_of("/\\") != std::string_view::npos || sharename == "." ||
        sharename == "..")
        throw MountError("Invalid sharename: " + std::string(sharename));
}

asio::awaitable<std::string> mount(std::string host, std::string sharename, std::string username,
                                   std::string password, bool forceNewSession, bool silent)
{
    // Checked first, so that a bad name throws before a URL is built or the file system is asked.
    validateSharename(sharename);
    auto url = smbURL(host, sharename);
    if (!url)
        throw MountError("Failed to build SMB URL for " + sharename);
    // An option that was not asked for is left out, not set to false.
    platform::netfs::Options openOptions;
    if (forceNewSession)
        openOptions[std::string(platform::netfs::forceNewSessionKey)] = true;
    if (silent)
        openOptions[std::string(platform::netfs::uiOptionKey)] = std::string(platform::netfs::uiOptionNoUI);
    auto fileSystem = systemFileSystem();
    // The lambda captures nothing and takes its data as parameters, which are stored in the
    // coroutine's own frame. Captures would live in the lambda object and dangle once a cancelled
    // mount() has returned. `host` and `sharename` are not moved in, as they are needed again
    // below.
    auto mounting = [](std::shared_ptr<platform::netfs::NetworkFileSystem> fileSystem, std::string url,
                       std::string username, std::string password,
                       platform::netfs::Options openOptions) -> asio::awaitable<platform::netfs::MountReply> {
        co_return co_await fileSystem->mountURLSync(std::move(url), std::move(username), std::move(password),
                                                    std::move(openOptions), platform::netfs::Options());
    };
    // A quit must not wait for the share's server: the mount is left to the file system.
    auto reply = co_await detachedOnCancellation(
        mounting(fileSystem, std::move(*url), std::move(username), std::move(password), std::move(openOptions)));
    if (reply.status != 0)
        throw MountError("Mounting " + sharename + " failed (" + std::to_string(reply.status) + ")",
                         std::move(reply.failure));
    for (auto& mountPoint : reply.mountPoints)
        if (!mountPoint.empty())
            co_return std::move(mountPoint);
    // The reply named no folder, so the volume is looked up by host and share. The keys make
    // "NAS.local." match a volume listed under "nas.local".
    std::vector<MountedShare> matching;
    for (auto& share : sharesOf(fileSystem->mountedVolumeURLs()))
        if (isSameHost(share.host, host) && isSameShare(share.sharename, sharename))
            matching.push_back(std::move(share));
    // With no match, or with two folders for the same share, no folder can be chosen reliably, so
    // this throws although the mount itself succeeded and stays in place.
    if (matching.size() != 1)
        throw MountError("Mounted " + sharename + ", but couldn't determine its location");
    co_return std::move(matching.front().path);
}

asio::awaitable<void> unmount(std::string path)
{
    // Takes its arguments by value for the same reason as the lambda in mount().
    auto unmounting = [](std::shared_ptr<platform::netfs::NetworkFileSystem> fileSystem,
                         std::string path) -> asio::awaitable<void> {
        co_await fileSystem->unmountAndEjectDevice(std::move(path));
    };
    // A quit must not wait for the share's server either: the unmount is left to the file system.
    co_await detachedOnCancellation(unmounting(systemFileSystem(), std::move(path)));
}

asio::awaitable<std::vector<MountedShare>> mountedShares()
{
    co_return co_await queue().run([] { return sharesOf(systemFileSystem()->mountedVolumeURLs()); });
}

asio::awaitable<void> primeNetworkVolumeAccess(std::string path)
{
    // A listing waits for the share's server, which must not hold up a quit.
    co_await detachedOnCancellation(queue().run([path = std::move(path)] {
        try {
            systemFileSystem()->listDirectory(path);
        } catch (const std::exception&) {
            // Priming only warms the share up; a folder that cannot be listed changes nothing.
        }
    }));
}

bool isMountPoint(std::string_view path)
{
    // unmountShares() asks this after each unmount and goes by the answer, even when the unmount
    // threw.
    auto table = systemFileSystem()->mountTable(true);
    return table && std::ranges::find(*table, path) != table->end();
}

std::vector<MountedShare> filterMounts(const std::vector<MountedShare>& mounts, const std::set<std::string>& hosts,
                                       const std::vector<MountedShare>& knownMounts)
{
    // A volume gets in by either of two ways. With `hosts` holding "Tovrin.LOCAL.", one from
    // "tovrin.local" is kept by its key; one from "old.local" is kept only if a known mount has
    // the same path, share and host.
    const auto keys = normalizedHosts(hosts);
    const std::set<std::string> hostKeys(keys.begin(), keys.end());
    std::vector<MountedShare> kept;
    auto isKnown = [&](const MountedShare& mounted) {
        return std::ranges::any_of(knownMounts, [&](const MountedShare& known) { return isSameMount(known, mounted); });
    };
    for (const auto& mounted : mounts)
        if (hostKeys.contains(hostKey(mounted.host)) || isKnown(mounted))
            kept.push_back(mounted);
    return kept;
}

bool isSameHost(std::string_view left, std::string_view right)
{
    return hostKey(left) == hostKey(right);
}

bool isSameShare(std::string_view left, std::string_view right)
{
    return shareKey(left) == shareKey(right);
}

bool isSameMount(const MountedShare& left, const MountedShare& right)
{
    // The path must match exactly, while share and host match by key. One share mounted at two
    // folders therefore counts as two mounts.
    return left.path == right.path && isSameShare(left.sharename, right.sharename) && isSameHost(left.host, right.host);
}

}
