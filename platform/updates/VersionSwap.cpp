/*
 * Installs a version in two ordered steps: placeVersion moves the staged folder under `versions`,
 * then makeCurrent switches the `current` link to it. Each rename is followed by a sync of the
 * folder whose entry changed. Removal of old versions looks only at the names passed in and at the
 * versions found in use, so a caller must name the current one in `kept`.
 */
#include "platform/updates/VersionSwap.h"

#include "platform/files/Files.h"
#include "platform/updates/BuildManifest.h"
#include "platform/updates/RunningExecutable.h"

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

void placeVersion(const InstallRoot& root, const fs::path& staging, const std::string& build)
{
    const fs::path version = root.versions() / build;
    if (fs::exists(version) && fs::equivalent(root.current(), version))
        throw fs::filesystem_error("the version is the current one", version, std::make_error_code(std::errc::file_exists));
    // rename() cannot replace a folder that still has content.
    fs::remove_all(version);
    fs::rename(staging, version);
    files::syncFolder(root.versions());
}

fs::path makeCurrent(const InstallRoot& root, const std::string& build, const std::function<void()>& linkMade)
{
    std::error_code error;
    // With no link yet, the error is swallowed and `previous` stays empty.
    const fs::path previous = fs::read_symlink(root.current(), error);
    const fs::path newLink = root.root / (".current-" + build);
    fs::remove(newLink);
    // The target is relative to the link's own folder: build 42 gives .current-42 -> versions/42.
    fs::create_directory_symlink(fs::path("versions") / build, newLink);
    if (linkMade)
        linkMade();
    fs::rename(newLink, root.current());
    files::syncFolder(root.root);
    return previous;
}

std::set<std::string> runningVersions(const InstallRoot& root)
{
    std::set<std::string> running;
    std::error_code error;
    // The exe links hold resolved paths, so the prefix must be resolved too.
    const fs::path versions = fs::weakly_canonical(root.versions(), error);
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        std::error_code unreadable;
        // Only this user's processes that may be dumped tell where they run from (the update
        // helper does; a Tovrin does not, to anyone but root); a version replaced under a running
        // program reads "… (deleted)" and is gone already.
        const fs::path executable = fs::read_symlink(process.path() / "exe", unreadable);
        if (unreadable)
            continue;
        const fs::path relative = executable.lexically_relative(versions);
        // versions/42/bin/app gives 42/bin/app, three parts, so 42 counts; a path outside starts
        // with "..".
        if (!relative.empty() && *relative.begin() != ".." && std::distance(relative.begin(), relative.end()) > 1)
            running.insert(relative.begin()->string());
    }
    // Adds versions whose processes hide their exe link.
    running.merge(heldVersions(root));
    return running;
}

std::set<std::string> heldVersions(const InstallRoot& root)
{
    std::set<std::string> held;
    std::error_code error;
    for (const auto& version : fs::directory_iterator(root.versions(), error))
        if (executableIsHeld(version.path() / executableName))
            held.insert(version.path().filename().string());
    return held;
}

void removeVersionsBut(const InstallRoot& root, std::set<std::string> kept)
{
    kept.merge(runningVersions(root));
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root.versions(), error)) {
        if (kept.contains(entry.path().filename().string()))
            continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

}
