#include "tests/support/ScriptedFileSystem.h"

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

void ScriptedFileSystem::holdMounts()
{
    std::lock_guard lock(mutex_);
    holding_ = true;
}

void ScriptedFileSystem::releaseMounts()
{
    std::vector<HandBack<void(MountReply)>> released;
    MountReply reply;
    {
        std::lock_guard lock(mutex_);
        holding_ = false;
        released = std::exchange(held_, {});
        reply = reply_;
    }
    for (auto& back : released)
        back.complete(reply);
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
                mounts_.push_back(std::move(call));
                if (holding_) {
                    held_.push_back(std::move(back));
                    return;
                }
                reply = reply_;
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

asio::awaitable<void> ScriptedFileSystem::unmountAndEjectDevice(std::string path)
{
    std::lock_guard lock(mutex_);
    unmounts_.push_back(std::move(path));
    if (unmountFailure_)
        throw *unmountFailure_;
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
    listings_.push_back(path);
    if (listingsFail_)
        throw std::system_error(std::make_error_code(std::errc::host_unreachable), path);
    return {};
}

}
