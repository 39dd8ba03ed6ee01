#pragma once

#include "platform/files/FileSystem.h"

#include <optional>
#include <system_error>

namespace tovrin::testing {

// The real file system, except that an operation given an error fails with it before touching
// the disk. Counts the calls that reached it, failed ones included.
class FaultyFileSystem : public platform::files::FileSystem {
public:
    std::optional<std::errc> readFailure;
    std::optional<std::errc> createDirectoriesFailure;
    std::optional<std::errc> replaceFailure;
    std::optional<std::errc> moveAsideFailure;

    mutable int reads = 0;
    mutable int writes = 0;
    mutable int moves = 0;

    std::optional<std::string> contentsIfPresent(const std::filesystem::path& path) const override;
    void createDirectories(const std::filesystem::path& folder) const override;
    void replaceAtomically(const std::filesystem::path& path, std::string_view contents) const override;
    void moveAside(const std::filesystem::path& from, const std::filesystem::path& to) const override;
};

}
