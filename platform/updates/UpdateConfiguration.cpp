/*
 * Works out from an executable's path which installation it runs from, and gathers what updating
 * needs from the bundle and that installation. Both InstallRoot functions rest on one search,
 * which climbs from the resolved path to a folder directly under `versions`. Reading the
 * configuration stops at the first thing that is missing or malformed and returns the reason as
 * text.
 */
#include "platform/updates/UpdateConfiguration.h"

#include "platform/bundle/Bundle.h"
#include "platform/http/URL.h"
#include "platform/updates/TrialRecord.h"

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

struct RunningVersion {
    InstallRoot installation;
    fs::path executable;  // inside the version folder
};

// The installation whose current version holds `executable`, and where in it the executable is.
std::optional<RunningVersion> runningVersion(const fs::path& executable)
{
    std::error_code error;
    // Symbolic links are resolved first, so an executable reached through `current` is seen at its
    // place under `versions`.
    const fs::path resolved = fs::weakly_canonical(executable, error);
    if (error)
        return std::nullopt;
    // For /opt/app/versions/42/bin/app the climb passes `bin` and stops at `42`, whose parent is
    // named `versions`: the root is /opt/app and the executable bin/app.
    for (fs::path version = resolved.parent_path(); version.has_relative_path(); version = version.parent_path()) {
        if (version.parent_path().filename() != "versions")
            continue;
        InstallRoot installation{.root = version.parent_path().parent_path()};
        if (!fs::is_symlink(installation.current(), error))
            continue;
        // A version on trial is the one that runs, though `current` names the one before it.
        const auto trial = TrialRecord::read(installation);
        // On an error equivalent() answers false, so then only the trial record can accept the
        // version.
        if (fs::equivalent(installation.current(), version, error) || (trial && trial->build == version.filename()))
            return RunningVersion{.installation = std::move(installation), .executable = resolved.lexically_relative(version)};
    }
    return std::nullopt;
}

}

std::optional<InstallRoot> InstallRoot::of(const fs::path& executable)
{
    auto running = runningVersion(executable);
    return running ? std::optional(std::move(running->installation)) : std::nullopt;
}

fs::path InstallRoot::launchPath(const fs::path& executable)
{
    const auto running = runningVersion(executable);
    // The place within the version is kept: versions/42/bin/app becomes current/bin/app.
    return running ? running->installation.current() / running->executable : executable;
}

std::expected<UpdateConfiguration, std::string> UpdateConfiguration::read(const bundle::Bundle& bundle,
                                                                          const fs::path& executable)
{
    const auto feedURL = bundle.info("TovrinUpdateFeedURL");
    if (!feedURL)
        return std::unexpected("the bundle names no update feed");
    if (!http::URL::parse(*feedURL))
        return std::unexpected("the update feed is not an absolute URL");
    const auto publicEDKey = bundle.info("TovrinUpdatePublicEDKey");
    if (!publicEDKey)
        return std::unexpected("the bundle holds no key for update signatures");
    auto installRoot = InstallRoot::of(executable);
    if (!installRoot)
        return std::unexpected("the application does not run from an installation that can replace itself");
    return UpdateConfiguration{.feedURL = *feedURL, .publicEDKey = *publicEDKey, .installRoot = std::move(*installRoot)};
}

}
