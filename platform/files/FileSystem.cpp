/*
 * Reads, replaces and moves files, and creates folders, behind virtual methods. Reading is done
 * here with POSIX calls, while replacing and moving are passed to the free functions of the same
 * names. The methods keep no state, which lets one const instance serve all callers of real().
 */
#include "platform/files/FileSystem.h"

#include "platform/files/FileDescriptor.h"
#include "platform/files/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tovrin::platform::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& path, int error)
{
    throw fs::filesystem_error("cannot read the file", path, std::error_code(error, std::generic_category()));
}

// Non-blocking, so that a FIFO in the file's place cannot hang the caller.
FileDescriptor openForReading(const fs::path& path)
{
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

}

std::optional<std::string> FileSystem::contentsIfPresent(const fs::path& path) const
{
    FileDescriptor file = openForReading(path);
    if (file.get() < 0) {
        // Absence is decided by this one error; a missing permission, for instance, throws.
        if (errno == ENOENT)
            return std::nullopt;
        fail(path, errno);
    }
    struct stat status {};
    // Asks about the open descriptor, not the path, so the file checked is the file read even if
    // the name is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0)
        fail(path, errno);
    // Opening a folder for reading succeeds, so it has to be turned away here.
    if (S_ISDIR(status.st_mode))
        fail(path, EISDIR);
    if (!S_ISREG(status.st_mode))
        fail(path, EINVAL);

    std::string contents;
    char buffer[65536];
    // Reads until end of file without relying on the reported size, so a file that grows or
    // shrinks meanwhile does no harm to the loop.
    for (;;) {
        ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        if (count == 0)
            return contents;
        contents.append(buffer, std::size_t(count));
    }
}

void FileSystem::createDirectories(const fs::path& folder) const
{
    fs::create_directories(folder);
}

void FileSystem::replaceAtomically(const fs::path& path, std::string_view contents) const
{
    files::replaceAtomically(path, contents, 0600);
}

void FileSystem::moveAside(const fs::path& from, const fs::path& to) const
{
    files::moveAside(from, to);
}

std::shared_ptr<const FileSystem> FileSystem::real()
{
    // Made on the first call; the language makes this initialisation safe across threads.
    static const auto shared = std::make_shared<const FileSystem>();
    return shared;
}

}
