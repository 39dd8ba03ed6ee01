#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::platform::files {

// The file operations that stored settings go through. Every failure throws
// std::filesystem::filesystem_error; tests derive from this class to make one operation fail,
// which permissions cannot do for a process running as root.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The whole contents of the regular file at `path`; nothing only when no file exists there.
    // Anything else that keeps it from being read (a folder or device in its place, a
    // permission, an I/O error) throws, so that a caller never takes an unread file for absent.
    virtual std::optional<std::string> contentsIfPresent(const std::filesystem::path& path) const;
    // Creates `folder` and its missing parents; an existing folder is fine.
    virtual void createDirectories(const std::filesystem::path& folder) const;
    // replaceAtomically() of Files.h, with the file readable by its owner only.
    virtual void replaceAtomically(const std::filesystem::path& path, std::string_view contents) const;
    // moveAside() of Files.h: never replaces a file already at `to`.
    virtual void moveAside(const std::filesystem::path& from, const std::filesystem::path& to) const;

    static std::shared_ptr<const FileSystem> real();
};

}
