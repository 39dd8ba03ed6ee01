/*
 * Reads what a version folder says of itself and holds it against the feed's offer.
 * requireOfferedBuild builds on the two other functions, which answer nothing or false without a
 * reason, and turns those answers into errors worded for the user. Nothing is cached, so each call
 * sees the folder as it is then.
 */
#include "platform/updates/BuildManifest.h"

#include "platform/files/FileDescriptor.h"
#include "platform/updates/BuildNumber.h"
#include "platform/updates/UpdaterError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace tovrin::platform::updates {

std::optional<std::int64_t> manifestBuild(const std::filesystem::path& version)
{
    // A link in the manifest's own place is refused, though links in the folders above it are
    // followed. O_NONBLOCK keeps a FIFO there from holding up the open.
    const files::FileDescriptor file(
        ::open((version / buildManifestName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // A build number and its line end fit with room to spare; a longer file is not a manifest.
    std::array<char, 32> buffer{};
    ssize_t length = 0;
    do
        length = ::read(file.get(), buffer.data(), buffer.size());
    while (length < 0 && errno == EINTR);
    if (length < 0 || std::size_t(length) == buffer.size())
        return std::nullopt;
    // At most one line feed is dropped: "120\n" gives 120, while "120\r\n" keeps a carriage return
    // that parseBuildNumber refuses.
    std::string_view text(buffer.data(), std::size_t(length));
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    return parseBuildNumber(text);
}

bool holdsRunnableExecutable(const std::filesystem::path& version)
{
    const std::filesystem::path executable = version / executableName;
    struct stat status {};
    return ::stat(executable.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(executable.c_str(), X_OK) == 0;
}

void requireOfferedBuild(const std::filesystem::path& staging, std::int64_t offered, std::int64_t running)
{
    const auto build = manifestBuild(staging);
    if (!build)
        throw UpdaterError("The update could not be prepared.", "Its archive does not say which version it holds.");
    // With 120 running and 130 offered, a manifest of 110 or 120 fails here and one of 125 at the
    // next check.
    if (*build <= running)
        throw UpdaterError("This update is not newer than the version you have.",
                           "Please try again later or contact the developer.");
    if (*build != offered)
        throw UpdaterError("This update is not the version it was offered as.",
                           "Please try again later or contact the developer.");
    if (!holdsRunnableExecutable(staging))
        throw UpdaterError("The update could not be prepared.", "Its archive holds no Tovrin that can be started.");
}

}
