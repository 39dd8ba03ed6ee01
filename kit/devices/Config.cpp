/*
 * Loads the saved devices from a JSON file into a map and writes the whole map back when it
 * changes. Loading settles both the starting contents and whether this value may write: a missing
 * or quarantined file gives an empty, writable value, while a file that could not be read or moved
 * aside gives an empty one that refuses writes. Each change is made on a copy of the map, written
 * out and adopted last, so memory never runs ahead of the file.
 */
#include "kit/devices/Config.h"

#include "core/Json.h"
#include "core/UUID.h"
#include "platform/files/Files.h"

#include <utility>

namespace tovrin {

namespace fs = std::filesystem;

namespace {

using SavedDevices = std::map<std::string, SavedDevice>;

fs::path defaultFileURL()
{
    return platform::files::applicationSupportDirectory() / "Tovrin" / "config.json";
}

// Nothing when the text is no JSON, lacks "savedDevices" or holds a record that does not decode.
std::optional<SavedDevices> decodedFile(std::string_view contents)
{
    auto root = json::parse(contents);
    if (!root || !root->is_object())
        return std::nullopt;
    try {
        return json::required<SavedDevices>(*root, "savedDevices");
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
}

// Beside the damaged file, under a name no earlier quarantine can have taken.
fs::path quarantineURL(const fs::path& fileURL)
{
    // The stem drops ".json", so config.json becomes "config.corrupt-", a fresh UUID and ".json"
    // in the same directory.
    return fileURL.parent_path() / (fileURL.stem().string() + ".corrupt-" + UUID().uuidString() + ".json");
}

}

Config::Config(fs::path fileURL, bool allowsWrites, std::shared_ptr<const platform::files::FileSystem> files)
    : fileURL_(std::move(fileURL)), allowsWrites_(allowsWrites), files_(std::move(files))
{
}

Config::LoadResult Config::load(std::shared_ptr<const platform::files::FileSystem> files)
{
    return loadFrom(defaultFileURL(), std::move(files));
}

Config::LoadResult Config::load(std::string_view applicationGroupIdentifier,
                                std::shared_ptr<const platform::files::FileSystem> files)
{
    auto container = platform::files::containerDirectory(applicationGroupIdentifier);
    // Writes are refused because the default location is not where the group's devices are kept; a
    // file written there would be missed once the container is back.
    if (!container)
        return {Config(defaultFileURL(), false, std::move(files)), StorageIssue::protectedContainerUnavailable};
    return loadFrom(*container / "Library" / "Application Support" / "Tovrin" / "config.json", std::move(files));
}

Config::LoadResult Config::loadFrom(const fs::path& fileURL, std::shared_ptr<const platform::files::FileSystem> files)
{
    std::optional<std::string> contents;
    try {
        contents = files->contentsIfPresent(fileURL);
    } catch (const std::exception&) {
        // Only a missing file is empty; anything unread must survive until it can be read.
        return {Config(fileURL, false, std::move(files)), StorageIssue::unreadable};
    }
    if (!contents)
        return {Config(fileURL, true, std::move(files)), std::nullopt};

    if (auto devices = decodedFile(*contents)) {
        Config config(fileURL, true, std::move(files));
        config.savedDevices_ = std::move(*devices);
        return {std::move(config), std::nullopt};
    }

    try {
        files->moveAside(fileURL, quarantineURL(fileURL));
    } catch (const std::exception&) {
        return {Config(fileURL, false, std::move(files)), StorageIssue::corruptNotQuarantined};
    }
    // The damaged file is out of the way, so the next save can create a new one without destroying
    // anything.
    return {Config(fileURL, true, std::move(files)), StorageIssue::corruptQuarantined};
}

void Config::write(const SavedDevices& devices) const
{
    if (!allowsWrites_)
        throw StorageIssue(StorageIssue::saveFailed);
    try {
        // On a first save the directory may not exist yet.
        files_->createDirectories(fileURL_.parent_path());
        json::Json shape = {{"savedDevices", json::encode(devices)}};
        // The file has the keys of every object sorted; invalid UTF-8 in a text makes dump() throw.
        files_->replaceAtomically(fileURL_, json::withSortedKeys(shape).dump(2) + "\n");
    } catch (const std::exception&) {
        throw StorageIssue(StorageIssue::saveFailed);
    }
}

void Config::save(const SavedDevice& device)
{
    auto changed = savedDevices_;
    changed.insert_or_assign(device.id, device);
    write(changed);
    // Reached when write() did not throw; until then the old map stays in force.
    savedDevices_ = std::move(changed);
}

void Config::remove(std::string_view id)
{
    auto found = savedDevices_.find(std::string(id));
    if (found == savedDevices_.end())
        return;
    auto changed = savedDevices_;
    changed.erase(found->first);
    write(changed);
    savedDevices_ = std::move(changed);
}

void Config::update(std::string_view id, const std::function<void(SavedDevice&)>& change)
{
    auto found = savedDevices_.find(std::string(id));
    if (found == savedDevices_.end())
        return;
    // The callback works on a copy, so neither an exception from it nor a failed write touches the
    // stored record.
    SavedDevice device = found->second;
    change(device);
    if (device == found->second)
        return;
    auto changed = savedDevices_;
    // The record stays under the key it was found by, even if the callback changed its id field.
    changed.insert_or_assign(found->first, std::move(device));
    write(changed);
    savedDevices_ = std::move(changed);
}

}
