/*
 * Plays a network file system in memory: tests script replies, refusals, holds and failures, and
 * the file system calls answer from that script. One mutex guards the state. A mount goes from
 * mountURLSync() to answerLocked(), either directly or later through releaseMounts(); an unmount
 * may park in heldUnmount_ until releaseUnmount(). With a gvfs root set, mounts and unmounts also
 * edit the volumes and the mount table that later queries return.
 */
#include "tests/support/ScriptedFileSystem.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tovrin::testing {

using platform::netfs::FileSystemError;
using platform::netfs::MountedVolume;
using platform::netfs::MountReply;

void ScriptedFileSystem::answerMounts(MountReply reply)
{
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
}

void ScriptedFileSystem::mountLikeGvfs(std::string root)
{
    std::lock_guard lock(mutex_);
    gvfsRoot_ = std::move(root);
}

void ScriptedFileSystem::refuseMount(std::string url, int status)
{
    std::lock_guard lock(mutex_);
    refusals_.insert_or_assign(std::move(url), status);
}

void ScriptedFileSystem::makeBusy(std::string path)
{
    std::lock_guard lock(mutex_);
    busy_.insert(std::move(path));
}

MountReply ScriptedFileSystem::answerLocked(const std::string& url)
{
    // A refusal matches the URL exactly as passed, before any folding, and wins over both the
    // reply set and the gvfs behaviour.
    if (auto refused = refusals_.find(url); refused != refusals_.end())
        return {refused->second, {}, "refused"};
    // A scripted failure or an explicit mount point is returned as is, even with a gvfs root; only
    // a bare success goes on to get a folder.
    if (reply_.status != 0 || !reply_.mountPoints.empty() || !gvfsRoot_)
        return reply_;
    // gvfs folds server and share names; ASCII ones are all the tests use.
    std::string listed = url + "/";
    for (auto& character : listed)
        character = char(std::tolower(static_cast<unsigned char>(character)));
    // The comparison uses the folded URL with its trailing slash, so a volume from setVolumes()
    // counts as mounted only if its remountURL is written that way.
    for (const auto& volume : volumes_)
        if (volume.remountURL == listed)
            return {0, {volume.path}, {}};
    std::string folder = listed.substr(std::string_view("smb://").size());
    folder.pop_back();
    std::ranges::replace(folder, '/', ',');
    const std::string path = *gvfsRoot_ + "/smb-share:" + folder;
    volumes_.push_back({path, listed});
    if (mountTable_)
        mountTable_->push_back(path);
    return {0, {path}, {}};
}

void ScriptedFileSystem::holdMounts()
{
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void ScriptedFileSystem::releaseMounts()
{
    // Answers are collected under the lock and completed after it, since a completion could lead
    // to another call on this object and the mutex is not recursive.
    std::vector<std::pair<HandBack<void(MountReply)>, MountReply>> released;
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        // Held mounts are answered in the order they came, so with a gvfs root a second one for
        // the same share finds the volume the first just added.
        for (auto& held : std::exchange(held_, {})) {
            auto reply = answerLocked(held.url);
            released.emplace_back(std::move(held.back), std::move(reply));
        }
    }
    for (auto& [back, reply] : released)
        back.complete(std::move(reply));
}

std::size_t ScriptedFileSystem::heldMounts() const
{
    std::lock_guard lock(mutex_);
    return held_.size();
}

void ScriptedFileSystem::setVolumes(std::vector<MountedVolume> volumes)
{
    std::lock_guard lock(mutex_);
    volumes_ = std::move(volumes);
}

void ScriptedFileSystem::setMountTable(std::optional<std::vector<std::string>> mountPoints)
{
    std::lock_guard lock(mutex_);
    mountTable_ = std::move(mountPoints);
}

void ScriptedFileSystem::failUnmounts(FileSystemError error)
{
    std::lock_guard lock(mutex_);
    unmountFailure_ = std::move(error);
}

void ScriptedFileSystem::failListings()
{
    std::lock_guard lock(mutex_);
    listingsFail_ = true;
}

std::vector<ScriptedFileSystem::Mount> ScriptedFileSystem::mounts() const
{
    std::lock_guard lock(mutex_);
    return mounts_;
}

std::vector<std::string> ScriptedFileSystem::unmounts() const
{
    std::lock_guard lock(mutex_);
    return unmounts_;
}

std::vector<std::string> ScriptedFileSystem::listings() const
{
    std::lock_guard lock(mutex_);
    return listings_;
}

int ScriptedFileSystem::volumeListings() const
{
    std::lock_guard lock(mutex_);
    return volumeListings_;
}

asio::awaitable<MountReply> ScriptedFileSystem::mountURLSync(std::string url, std::string user, std::string password,
                                                             platform::netfs::Options openOptions,
                                                             platform::netfs::Options mountOptions)
{
    auto caller = co_await asio::this_coro::executor;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(MountReply)>(
        [this, caller, call = Mount{std::move(url), std::move(user), std::move(password), std::move(openOptions),
                                    std::move(mountOptions)}](auto handler) mutable {
            HandBack<void(MountReply)> back(std::move(handler), caller);
            MountReply reply;
            {
                std::lock_guard lock(mutex_);
                // Copied before the call is moved into the record, as the hold or the answer still
                // needs it. The record comes first, so a held mount is already in mounts().
                auto url = call.url;
                mounts_.push_back(std::move(call));
                if (holding_) {
                    held_.push_back({std::move(url), std::move(back)});
                    return;
                }
                reply = answerLocked(url);
            }
            back.complete(std::move(reply));
        },
        asio::use_awaitable);
}

std::vector<MountedVolume> ScriptedFileSystem::mountedVolumeURLs()
{
    std::lock_guard lock(mutex_);
    ++volumeListings_;
    return volumes_;
}

void ScriptedFileSystem::holdNextUnmount(std::string path)
{
    std::lock_guard lock(mutex_);
    unmountToHold_ = std::move(path);
}

void ScriptedFileSystem::releaseUnmount()
{
    std::optional<HandBack<void()>> held;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but completed outside it, because the resumed unmount locks the
        // mutex again. With nothing held, the release does nothing.
        held = std::exchange(heldUnmount_, std::nullopt);
    }
    if (held)
        held->complete();
}

bool ScriptedFileSystem::unmountHeld() const
{
    std::lock_guard lock(mutex_);
    return heldUnmount_.has_value();
}

asio::awaitable<void> ScriptedFileSystem::unmountAndEjectDevice(std::string path)
{
    bool hold = false;
    {
        std::lock_guard lock(mutex_);
        // An empty path holds whichever unmount comes next; otherwise other paths pass through and
        // the hold stays armed. The reset makes it hold a single unmount.
        hold = unmountToHold_ && (unmountToHold_->empty() || *unmountToHold_ == path);
        if (hold)
            unmountToHold_.reset();
    }
    // The lock was dropped above: it must not be kept across a suspension, and the initiation
    // below takes it itself.
    if (hold) {
        auto caller = co_await asio::this_coro::executor;
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [this, caller](auto handler) {
                std::lock_guard lock(mutex_);
                heldUnmount_.emplace(std::move(handler), caller);
            },
            asio::use_awaitable);
    }
    // Recording comes before the failure checks, so a failed unmount is in unmounts() too, while a
    // held one appears only after its release.
    std::lock_guard lock(mutex_);
    unmounts_.push_back(path);
    // The failure is not used up: it hits later unmounts as well, and it takes precedence over a
    // busy path.
    if (unmountFailure_)
        throw *unmountFailure_;
    if (busy_.contains(path))
        throw FileSystemError("g-io-error-quark", 26, "Device or resource busy");
    if (gvfsRoot_) {
        std::erase_if(volumes_, [&](const MountedVolume& volume) { return volume.path == path; });
        if (mountTable_)
            std::erase(*mountTable_, path);
    }
    co_return;
}

std::optional<std::vector<std::string>> ScriptedFileSystem::mountTable(bool)
{
    std::lock_guard lock(mutex_);
    return mountTable_;
}

std::vector<std::string> ScriptedFileSystem::listDirectory(const std::string& path)
{
    std::lock_guard lock(mutex_);
    // Recorded before the throw, so failed listings count too; a successful one reports an empty
    // folder.
    listings_.push_back(path);
    if (listingsFail_)
        throw std::system_error(std::make_error_code(std::errc::host_unreachable), path);
    return {};
}

}
