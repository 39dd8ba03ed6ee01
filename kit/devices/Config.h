#pragma once

#include "kit/devices/SavedDevice.h"
#include "platform/files/FileSystem.h"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// The saved-device file: the devices the user has connected to, keyed by device id. A file whose
// contents were not read is never overwritten; a damaged one is moved aside instead. Loading
// always gives a usable value and reports what went wrong as a StorageIssue.
class Config {
public:
    class StorageIssue;
    struct LoadResult;

    // Loads Application Support/Tovrin/config.json.
    static LoadResult load(std::shared_ptr<const platform::files::FileSystem> files = platform::files::FileSystem::real());
    // Loads Library/Application Support/Tovrin/config.json in the application group's container.
    // Without a container nothing is read: the value is empty, at the default location, and
    // refuses every write.
    static LoadResult load(std::string_view applicationGroupIdentifier,
                           std::shared_ptr<const platform::files::FileSystem> files = platform::files::FileSystem::real());

    const std::map<std::string, SavedDevice>& savedDevices() const { return savedDevices_; }
    const std::filesystem::path& fileURL() const { return fileURL_; }
    bool allowsWrites() const { return allowsWrites_; }

    // Each mutation writes the whole file and keeps the change only once the write succeeded;
    // any failure throws StorageIssue::saveFailed and leaves the value as it was.

    // Stores `device` under its id, replacing any record under that key; writes even when unchanged.
    void save(const SavedDevice& device);
    // Removes the record under `id`; nothing happens when there is none.
    void remove(std::string_view id);
    // Applies `change` to the record under `id`; nothing happens when there is none or the
    // change leaves the record equal.
    void update(std::string_view id, const std::function<void(SavedDevice&)>& change);

private:
    Config(std::filesystem::path fileURL, bool allowsWrites, std::shared_ptr<const platform::files::FileSystem> files);
    static LoadResult loadFrom(const std::filesystem::path& fileURL, std::shared_ptr<const platform::files::FileSystem> files);
    void write(const std::map<std::string, SavedDevice>& devices) const;

    std::map<std::string, SavedDevice> savedDevices_;
    std::filesystem::path fileURL_;
    bool allowsWrites_;
    std::shared_ptr<const platform::files::FileSystem> files_;
};

// What went wrong with the saved-device file, with the title and message the user sees.
class Config::StorageIssue : public std::exception {
public:
    enum Case { protectedContainerUnavailable, unreadable, corruptQuarantined, corruptNotQuarantined, saveFailed };

    StorageIssue(Case value) noexcept : case_(value) {}
    // Exactly one of the five case names; nothing for any other text.
    static std::optional<StorageIssue> fromRawValue(std::string_view rawValue);

    Case value() const { return case_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view title() const;
    std::string_view errorDescription() const;
    const char* what() const noexcept override;

    friend bool operator==(const StorageIssue& left, const StorageIssue& right) { return left.case_ == right.case_; }

private:
    Case case_;
};

struct Config::LoadResult {
    Config config;
    std::optional<StorageIssue> issue;
};

}

template <>
struct std::hash<tovrin::Config::StorageIssue> {
    std::size_t operator()(const tovrin::Config::StorageIssue& issue) const noexcept
    {
        return std::hash<int>()(issue.value());
    }
};
