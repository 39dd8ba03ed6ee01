#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// One entry of an archive a test writes, of any kind, well-formed or hostile.
struct TestArchiveEntry {
    enum class Kind { file, directory, symlink, hardlink, characterDevice, fifo };

    Kind kind = Kind::file;
    std::string path;
    std::string contents;  // a file's bytes
    std::string target;    // a link's target
    int mode = 0644;
    // A sparse file of this size holding `contents` at its start, its rest a hole.
    std::optional<std::int64_t> sparseSize;
};

enum class TestArchiveFormat { tar, compressedTar, zip };

// Writes a pax tar archive, gzip-compressed when asked, or a zip archive, through libarchive.
void writeTestArchive(const std::filesystem::path& path, const std::vector<TestArchiveEntry>& entries,
                      TestArchiveFormat format = TestArchiveFormat::tar);

}
