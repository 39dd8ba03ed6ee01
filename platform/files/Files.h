#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace tovrin::platform::files {

// The user's Application Support folder: $XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path applicationSupportDirectory();
// The user's Caches folder: $XDG_CACHE_HOME, else ~/.cache.
std::filesystem::path cachesDirectory();

// The shared container of an application group, under the Application Support folder, created
// (mode 0700) when absent. Nothing when the identifier is no plain folder name or the folder
// cannot be created.
std::optional<std::filesystem::path> containerDirectory(std::string_view groupIdentifier);

// Replaces the file at `path` with `contents` so that a reader sees the old file or the new one,
// never a part: a temporary file beside it is written, synced and renamed over it, and the folder
// is synced. On failure the old file is left as it was and std::filesystem::filesystem_error is thrown.
void replaceAtomically(const std::filesystem::path& path, std::string_view contents, mode_t mode = 0600);

// Makes what was renamed, made or removed in `folder` survive a power cut (fsync of the folder).
// Throws std::filesystem::filesystem_error when it cannot.
void syncFolder(const std::filesystem::path& folder);

// Makes every file and folder under `folder`, and `folder` itself, survive a power cut (fsync of
// each), so that a rename that publishes the folder never names empty or missing files. Links are
// not followed. Throws std::filesystem::filesystem_error when one cannot be synced.
void syncTree(const std::filesystem::path& folder);

// Renames `from` to `to`, never replacing a file already at `to` (then errc::file_exists).
void moveAside(const std::filesystem::path& from, const std::filesystem::path& to);

}
