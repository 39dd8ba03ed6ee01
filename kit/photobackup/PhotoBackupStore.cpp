/*
 * Keeps the backup's configuration, last snapshot and two retry markers as files in one folder of
 * the app group's container, and places the database beside them. Access goes through
 * sharedFiles(); without a folder, reads give nothing or the disabled snapshot and writes are
 * dropped. A marker file holds one id as a JSON string and counts only for that id.
 */
#include "kit/photobackup/PhotoBackupStore.h"

#include "kit/photobackup/PhotoBackupSharedFiles.h"
#include "platform/files/Files.h"

namespace tovrin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view configurationFile = "configuration.json";
constexpr std::string_view snapshotFile = "snapshot.json";
constexpr std::string_view storageRetryFile = "storage-retry.json";
constexpr std::string_view recoveryRetryFile = "recovery-retry.json";
constexpr std::string_view databaseFile = "photo-backup.sqlite";

std::optional<PhotoBackupSharedFiles> makeSharedFiles()
{
    auto container = platform::files::containerDirectory(PhotoBackupStore::appGroupIdentifier);
    if (!container)
        return std::nullopt;
    auto directory = *container / "Library" / "Application Support" / "Tovrin";
    std::error_code error;
    // An existing folder is no error here, so each process can repeat this step.
    fs::create_directories(directory, error);
    if (error || !fs::is_directory(directory, error))
        return std::nullopt;
    return PhotoBackupSharedFiles(directory);
}

bool always(const fs::path&)
{
    return true;
}

bool markerHolds(std::string_view fileName, std::string_view id)
{
    auto files = PhotoBackupStore::sharedFiles();
    if (!files)
        return false;
    auto marker = files->read<std::string>(fileName);
    // A missing or undecodable marker has no value and so answers false, just like one that holds
    // another id.
    return marker.value() && *marker.value() == id;
}

bool writeMarker(std::string_view fileName, std::string_view id)
{
    auto files = PhotoBackupStore::sharedFiles();
    // There is one file for each kind of marker, so a request for a second id replaces the first.
    return files && files->write(std::string(id), fileName);
}

void removeFile(std::string_view fileName)
{
    if (auto files = PhotoBackupStore::sharedFiles())
        files->remove(fileName, always);
}

}

const PhotoBackupSharedFiles* PhotoBackupStore::sharedFiles()
{
    // Worked out once per process, a failure included: after a null answer, later calls get null
    // too. The static also keeps the returned pointer valid.
    static const std::optional<PhotoBackupSharedFiles> files = makeSharedFiles();
    return files ? &*files : nullptr;
}

bool PhotoBackupStore::saveConfiguration(const PhotoBackupConfiguration& configuration)
{
    auto files = sharedFiles();
    // The upload URL is tested before the write, so a refused configuration leaves the stored file
    // as it was.
    return files && configuration.hasValidUploadBaseURL() && files->write(configuration, configurationFile);
}

std::optional<PhotoBackupConfiguration> PhotoBackupStore::loadConfiguration()
{
    // Folds missing and unavailable into nothing; readConfiguration keeps them apart.
    return readConfiguration().value();
}

PhotoBackupStore::ConfigurationRead PhotoBackupStore::readConfiguration()
{
    auto files = sharedFiles();
    return files ? files->read<PhotoBackupConfiguration>(configurationFile) : ConfigurationRead::unavailable();
}

PhotoBackupSnapshot PhotoBackupStore::loadSnapshot()
{
    auto files = sharedFiles();
    // value() refers into a temporary read result, and this expression copies it out before that
    // result is gone.
    auto stored = files ? files->read<PhotoBackupSnapshot>(snapshotFile).value() : std::nullopt;
    return stored.value_or(PhotoBackupSnapshot::disabled());
}

void PhotoBackupStore::saveSnapshot(const PhotoBackupSnapshot& snapshot)
{
    if (auto files = sharedFiles())
        files->write(snapshot, snapshotFile);
}

bool PhotoBackupStore::requestStorageRetry(std::string_view id)
{
    return writeMarker(storageRetryFile, id);
}

bool PhotoBackupStore::isStorageRetryRequested(std::string_view id)
{
    return markerHolds(storageRetryFile, id);
}

void PhotoBackupStore::clearStorageRetry()
{
    // Removes the marker whatever id it holds, unlike clearRecoveryRetry.
    removeFile(storageRetryFile);
}

bool PhotoBackupStore::requestRecoveryRetry(std::string_view id)
{
    return writeMarker(recoveryRetryFile, id);
}

bool PhotoBackupStore::isRecoveryRetryRequested(std::string_view id)
{
    return markerHolds(recoveryRetryFile, id);
}

void PhotoBackupStore::clearRecoveryRetry(std::string_view id)
{
    auto files = sharedFiles();
    if (!files)
        return;
    // Read and removed under one write lock, so a marker that another process writes in
    // between is never removed unseen.
    files->remove(recoveryRetryFile, [id](const fs::path& location) {
        // The enclosing remove already holds this file's lock, hence readAt and not read. A marker
        // with another id, or one that does not decode, stays in place.
        auto marker = PhotoBackupSharedFiles::readAt<std::string>(location);
        return marker.value() && *marker.value() == id;
    });
}

// These are separate locked steps, not one transaction: another process can find the configuration
// gone while the snapshot still shows the earlier phase.
void PhotoBackupStore::disable()
{
    removeFile(configurationFile);
    removeFile(storageRetryFile);
    removeFile(recoveryRetryFile);
    auto last = loadSnapshot();
    // The source id and statistics outlive the switch-off, while the issue and last error are
    // dropped. If no snapshot could be read, both kept fields are empty.
    saveSnapshot(PhotoBackupSnapshot{PhotoBackupPhase::disabled, std::nullopt, std::nullopt, Date::now(), last.sourceId,
                                     last.statistics});
}

std::optional<fs::path> PhotoBackupStore::databaseURL()
{
    auto files = sharedFiles();
    if (!files)
        return std::nullopt;
    // Only builds the path; whether a database exists there is not checked.
    return files->directory() / databaseFile;
}

}
