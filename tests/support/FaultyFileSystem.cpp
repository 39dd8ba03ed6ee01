/*
 * Lets a test make chosen file operations fail while the others reach the real disk. An override
 * counts the call if it has a counter, throws if an error is set for it, and otherwise forwards to
 * the base class. An error stays in force until the test clears it.
 */
#include "tests/support/FaultyFileSystem.h"

namespace tovrin::testing {

namespace fs = std::filesystem;

namespace {

// Throws the exception type that std::filesystem uses itself.
void failIfGiven(const std::optional<std::errc>& failure, const fs::path& path)
{
    if (failure)
        throw fs::filesystem_error("injected failure", path, std::make_error_code(*failure));
}

}

std::optional<std::string> FaultyFileSystem::contentsIfPresent(const fs::path& path) const
{
    ++reads;
    failIfGiven(readFailure, path);
    return FileSystem::contentsIfPresent(path);
}

void FaultyFileSystem::createDirectories(const fs::path& folder) const
{
    failIfGiven(createDirectoriesFailure, folder);
    FileSystem::createDirectories(folder);
}

void FaultyFileSystem::replaceAtomically(const fs::path& path, std::string_view contents) const
{
    ++writes;
    failIfGiven(replaceFailure, path);
    FileSystem::replaceAtomically(path, contents);
}

void FaultyFileSystem::moveAside(const fs::path& from, const fs::path& to) const
{
    ++moves;
    failIfGiven(moveAsideFailure, from);
    FileSystem::moveAside(from, to);
}

}
