#include "platform/updates/VersionSwap.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

// Makes a rename in the folder survive a power cut.
void syncFolder(const fs::path& folder)
{
    const files::FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0)
        throw fs::filesystem_error("cannot sync the folder", folder, std::error_code(errno, std::generic_category()));
}

// Everything in `versions` but the two versions kept. A version that cannot be removed now is
// tried again after the next update.
void removeOlderVersions(const InstallRoot& root, const fs::path& running, const fs::path& previous)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root.versions(), error)) {
        if (entry.path().filename() == running || entry.path().filename() == previous)
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

// Replaces `current` by a link to `link` in one rename, so it never names nothing.
void pointCurrentAt(const InstallRoot& root, const fs::path& link, const std::function<void(SwapStep)>& between)
{
    const fs::path newLink = root.root / (".current-" + link.filename().string());
    fs::remove(newLink);
    fs::create_directory_symlink(link, newLink);
    if (between)
        between(SwapStep::linkMade);
    fs::rename(newLink, root.current());
    syncFolder(root.root);
}

}

fs::path swapInVersion(const InstallRoot& root, const fs::path& staging, const std::string& build,
                       const std::function<void(SwapStep)>& between)
{
    const fs::path version = root.versions() / build;
    const fs::path link = fs::path("versions") / build;
    if (fs::exists(version) && fs::equivalent(root.current(), version))
        throw fs::filesystem_error("the version is the current one", version, std::make_error_code(std::errc::file_exists));
    std::error_code error;
    const fs::path previous = fs::read_symlink(root.current(), error);
    // What an interrupted earlier attempt left behind is never the current version.
    fs::remove_all(version);
    fs::rename(staging, version);
    syncFolder(root.versions());
    if (between)
        between(SwapStep::versionMoved);
    pointCurrentAt(root, link, between);
    removeOlderVersions(root, build, previous.filename());
    return previous;
}

void swapBackVersion(const InstallRoot& root, const fs::path& previous, const std::string& build)
{
    pointCurrentAt(root, previous, {});
    fs::remove_all(root.versions() / build);
}

}
