/*
 * Does the locked file work beneath the JSON templates of the class. Each operation takes a
 * coordination lock on its target, for reading or for writing, and holds it to the end of the try
 * block. File system errors thrown inside become a false or a read kind instead of reaching the
 * caller.
 */
#include "kit/photobackup/PhotoBackupSharedFiles.h"

#include "platform/files/FileCoordination.h"
#include "platform/files/Files.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace tovrin {

namespace fs = std::filesystem;
using platform::files::FileCoordination;

bool PhotoBackupSharedFiles::writeText(std::string_view text, std::string_view fileName) const
{
    auto target = directory_ / fileName;
    try {
        FileCoordination coordination(target, FileCoordination::Access::writing);
        platform::files::replaceAtomically(target, text, 0600);
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

PhotoBackupSharedFiles::TextRead PhotoBackupSharedFiles::readText(std::string_view fileName) const
{
    auto target = directory_ / fileName;
    try {
        FileCoordination coordination(target, FileCoordination::Access::reading);
        return readTextAt(target);
    } catch (const fs::filesystem_error& error) {
        // No folder for the lock means no file either.
        return error.code() == std::errc::no_such_file_or_directory ? TextRead::missing() : TextRead::unavailable();
    }
}

PhotoBackupSharedFiles::TextRead PhotoBackupSharedFiles::readTextAt(const fs::path& location)
{
    // The `e` in the mode asks for close-on-exec, so a program started meanwhile does not inherit
    // the descriptor.
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(location.c_str(), "rbe"), &std::fclose);
    if (!file)
        return errno == ENOENT ? TextRead::missing() : TextRead::unavailable();
    std::string text;
    char buffer[16384];
    while (std::size_t length = std::fread(buffer, 1, sizeof buffer, file.get()))
        text.append(buffer, length);
    // fread answers 0 both at the end of the file and on an error; without this test a text cut
    // short would pass as the whole file.
    if (std::ferror(file.get()))
        return TextRead::unavailable();
    return TextRead::found(std::move(text));
}

bool PhotoBackupSharedFiles::remove(std::string_view fileName, const std::function<bool(const fs::path&)>& where) const
{
    auto target = directory_ / fileName;
    try {
        FileCoordination coordination(target, FileCoordination::Access::writing);
        // The test runs with the write lock held, so nobody who respects the lock can change the
        // file between the answer and the removal.
        if (!where(target))
            return false;
        std::error_code error;
        fs::remove(target, error);
        return !error;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}
