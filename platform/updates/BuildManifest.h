#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tovrin::platform::updates {

// The file beside the executable in which the build writes its build number, one line. Only
// the archive's bytes are signed, not the feed that names its version, so a version folder is
// known by what it says of itself.
inline constexpr std::string_view buildManifestName = "tovrin.build";

// The application's executable in a version folder, beside the manifest: what `current` starts,
// from the autostart entry and after an update.
inline constexpr std::string_view executableName = "tovrin";

// The build number that the version folder's manifest holds; nothing when it is missing, not a
// regular file or not a build number.
std::optional<std::int64_t> manifestBuild(const std::filesystem::path& version);

// Whether the version folder's executable is a regular file that this user may run.
bool holdsRunnableExecutable(const std::filesystem::path& version);

// Throws UpdaterError unless the extracted version in `staging` is the build the feed offered,
// newer than the running one, so an old signed archive cannot be installed as a new version, and
// holds its executable, runnable, so that it can be started once it is current.
void requireOfferedBuild(const std::filesystem::path& staging, std::int64_t offered, std::int64_t running);

}
