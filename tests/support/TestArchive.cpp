/*
 * Turns a list of entry descriptions into an archive file with libarchive, in the order given. The
 * writer is set up once, then each entry gets a header and, for a file with contents, its bytes.
 * Paths, link targets and modes go to libarchive unchecked, so a test can describe entries no
 * ordinary tool would write. A failed step throws and may leave a partial file behind.
 */
#include "tests/support/TestArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace tovrin::testing {

void writeTestArchive(const std::filesystem::path& path, const std::vector<TestArchiveEntry>& entries,
                      TestArchiveFormat format)
{
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
    const int formatSet = format == TestArchiveFormat::zip ? archive_write_set_format_zip(writer.get())
                                                          : archive_write_set_format_pax(writer.get());
    // Format and filter must be set before the file is opened. Tar and compressedTar share the pax
    // format and differ in the gzip filter alone.
    if (formatSet != ARCHIVE_OK ||
        (format == TestArchiveFormat::compressedTar && archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK) ||
        archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error("cannot write the test archive");
    for (const TestArchiveEntry& source : entries) {
        std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname(entry.get(), source.path.c_str());
        archive_entry_set_perm(entry.get(), source.mode);
        switch (source.kind) {
        case TestArchiveEntry::Kind::file:
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            // With 4 bytes of contents and a sparseSize of 1000, the header announces 1000 bytes,
            // the sparse map lists one data region of 4 bytes at offset 0, and the rest is a hole.
            archive_entry_set_size(entry.get(), source.sparseSize.value_or(std::int64_t(source.contents.size())));
            if (source.sparseSize)
                archive_entry_sparse_add_entry(entry.get(), 0, std::int64_t(source.contents.size()));
            break;
        case TestArchiveEntry::Kind::directory:
            archive_entry_set_filetype(entry.get(), AE_IFDIR);
            break;
        case TestArchiveEntry::Kind::symlink:
            archive_entry_set_filetype(entry.get(), AE_IFLNK);
            archive_entry_set_symlink(entry.get(), source.target.c_str());
            break;
        case TestArchiveEntry::Kind::hardlink:
            // A hard link is a regular file entry that also has a link target; its contents are
            // ignored below.
            archive_entry_set_filetype(entry.get(), AE_IFREG);
            archive_entry_set_hardlink(entry.get(), source.target.c_str());
            break;
        case TestArchiveEntry::Kind::characterDevice:
            archive_entry_set_filetype(entry.get(), AE_IFCHR);
            archive_entry_set_rdev(entry.get(), 0x0103);
            break;
        case TestArchiveEntry::Kind::fifo:
            archive_entry_set_filetype(entry.get(), AE_IFIFO);
            break;
        }
        // Even a libarchive warning counts as failure here, so no entry is silently altered.
        if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
            throw std::runtime_error(std::string("cannot write the test archive entry: ") + archive_error_string(writer.get()));
        if (!source.contents.empty() && source.kind == TestArchiveEntry::Kind::file &&
            archive_write_data(writer.get(), source.contents.data(), source.contents.size()) < 0)
            throw std::runtime_error("cannot write the test archive data");
    }
    // Closing writes the archive's end. Done explicitly because the unique_ptr would discard an
    // error from archive_write_free.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw std::runtime_error("cannot finish the test archive");
}

}
