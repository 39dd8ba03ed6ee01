/*
 * Finds the user's data and cache folders and changes files so that a crash does not leave
 * half-made results. Replacing goes through a temporary file, which is written and synced before a
 * rename gives it the real name, and ends with a sync of the folder. Syncing a tree covers the
 * entries first and the top folder last. Failed file operations throw with the errno of the call
 * that failed, except in the container lookup, which returns nothing.
 */
#include "platform/files/Files.h"

#include "platform/files/FileDescriptor.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>

namespace tovrin::platform::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error)
{
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A write may take just part of the bytes: if 4096 of 10000 are accepted, the loop goes on with
// the remaining 5904.
bool writeAll(int descriptor, std::string_view contents)
{
    while (!contents.empty()) {
        ssize_t written = ::write(descriptor, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(std::size_t(written));
    }
    return true;
}

std::string temporarySuffix()
{
    // One generator per thread needs no lock; the process id and the random number together make a
    // clash of names unlikely.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(random());
}

// Keeps an identifier to a single path component: "a/b" or ".." would lead to another folder, and
// a NUL byte would cut the path short in system calls.
bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

}

namespace {

// An XDG base directory: the variable when it holds an absolute path, else its place under HOME.
fs::path baseDirectory(const char* variable, const fs::path& underHome)
{
    // A relative or empty value counts as unset. With HOME missing as well, the data folder
    // becomes "/.local/share".
    if (const char* value = std::getenv(variable); value && *value == '/')
        return fs::path(value);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / underHome;
}

}

fs::path applicationSupportDirectory()
{
    return baseDirectory("XDG_DATA_HOME", fs::path(".local") / "share");
}

fs::path cachesDirectory()
{
    return baseDirectory("XDG_CACHE_HOME", ".cache");
}

std::optional<fs::path> containerDirectory(std::string_view groupIdentifier)
{
    if (!isPlainName(groupIdentifier))
        return std::nullopt;
    fs::path container = applicationSupportDirectory() / "tovrin" / "group-containers" / groupIdentifier;
    std::error_code error;
    fs::create_directories(container, error);
    if (error || !fs::is_directory(container, error))
        return std::nullopt;
    fs::permissions(container, fs::perms::owner_all, fs::perm_options::replace, error);
    return container;
}

void replaceAtomically(const fs::path& path, std::string_view contents, mode_t mode)
{
    // A bare name such as "settings.json" has no parent, and the empty path cannot be opened for
    // the sync.
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The temporary file must share the target's folder, since rename does not work across file
    // systems.
    fs::path temporary = path;
    temporary += temporarySuffix();

    // O_EXCL refuses a name already taken, so a file or link found there is not written to.
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.get() < 0)
        fail("cannot create a temporary file", temporary, errno);
    auto abandon = [&](const std::string& what) {
        // Saved first, because unlink may overwrite errno.
        int error = errno;
        ::unlink(temporary.c_str());
        fail(what, path, error);
    };
    // The mode given to open is cut by the umask: under 077, 0644 would come out as 0600.
    if (::fchmod(file.get(), mode) != 0)
        abandon("cannot set the file mode");
    if (!writeAll(file.get(), contents))
        abandon("cannot write the file");
    // The data must reach the disk before the rename does, or a power cut could leave the new name
    // on an empty file.
    if (::fsync(file.get()) != 0)
        abandon("cannot sync the file");
    // Released before closing so the destructor does not close the same number again; closing by
    // hand lets a late write error be seen.
    if (::close(file.release()) != 0)
        abandon("cannot close the file");
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        abandon("cannot replace the file");
    syncFolder(folder);
}

void syncFolder(const fs::path& folder)
{
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0)
        fail("cannot sync the folder", folder, errno);
}

void syncTree(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Asks about the entry itself, not a link's target. Skipping other types also avoids
        // opening a FIFO, which would wait for a writer.
        const auto type = entry.symlink_status().type();
        if (type != fs::file_type::regular && type != fs::file_type::directory)
            continue;
        const FileDescriptor file(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.get() < 0 || ::fsync(file.get()) != 0)
            fail("cannot sync the file", entry.path(), errno);
    }
    syncFolder(folder);
}

void moveAside(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    // These two errors mean the flag is not supported; others, such as EEXIST for a taken name,
    // are final.
    if (errno != EINVAL && errno != ENOSYS)
        fail("cannot move the file aside", from, errno);
    // File systems without RENAME_NOREPLACE: a hard link fails when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        fail("cannot move the file aside", from, errno);
    // Until this succeeds the file has both names, so an interruption between the two calls loses
    // no data.
    if (::unlink(from.c_str()) != 0)
        fail("cannot remove the moved file", from, errno);
}

}
