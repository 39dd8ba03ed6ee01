/*
 * Keeps a small JSON record in the installation's root: a build, the build before it and a number
 * of unconfirmed starts. Writing replaces the record whole, and reading turns a missing or
 * malformed one into nothing. Confirming a start reads the record, sets the number to 0 and writes
 * it back.
 */
#include "platform/updates/StartCount.h"

#include "platform/files/Files.h"
#include "platform/updates/RecordFile.h"

#include <cstdio>

namespace tovrin::platform::updates {

namespace fs = std::filesystem;

namespace {

fs::path recordPath(const InstallRoot& root)
{
    return root.root / "starts.json";
}

}

void StartCount::write(const InstallRoot& root) const
{
    files::replaceAtomically(recordPath(root),
                             json::text(json::Json{{"build", build}, {"before", before}, {"unconfirmed", unconfirmed}}),
                             0644);
}

std::optional<StartCount> StartCount::read(const InstallRoot& root)
{
    const auto object = readRecordObject(recordPath(root));
    if (!object)
        return std::nullopt;
    try {
        return StartCount{.build = json::required<std::string>(*object, "build"),
                          .before = json::required<std::string>(*object, "before"),
                          .unconfirmed = json::required<int>(*object, "unconfirmed")};
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

void StartCount::remove(const InstallRoot& root)
{
    std::error_code ignored;
    fs::remove(recordPath(root), ignored);
}

void confirmStart(const fs::path& executable)
{
    const auto root = InstallRoot::of(executable);
    if (!root)
        return;
    auto count = StartCount::read(*root);
    // Only a start from the folder named after the recorded build clears the count; one that is 0
    // already needs no write.
    if (!count || count->build != executable.parent_path().filename() || count->unconfirmed == 0)
        return;
    count->unconfirmed = 0;
    try {
        count->write(*root);
    } catch (const fs::filesystem_error& failure) {
        // A failed write leaves the old count in place, and the start itself goes on.
        std::fprintf(stderr, "tovrin: cannot record that this start lasted: %s\n", failure.what());
    }
}

}
