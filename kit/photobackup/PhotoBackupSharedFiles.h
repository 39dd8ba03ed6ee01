#pragma once

#include "core/Json.h"
#include "kit/photobackup/PhotoBackupSharedFileRead.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tovrin {

// JSON files of one directory shared by the processes of the photo-backup group. Every read,
// write and removal holds the file's coordination lock, and writes replace a file atomically
// (mode 0600), so no process ever reads half a file.
class PhotoBackupSharedFiles {
public:
    explicit PhotoBackupSharedFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }

    // Answers whether the file now holds `value` in compact JSON.
    template <typename T>
    bool write(const T& value, std::string_view fileName) const
    {
        std::string text;
        try {
            text = json::text(json::encode(value));
        } catch (const json::EncodingError&) {
            return false;
        }
        return writeText(text, fileName);
    }

    template <typename T>
    PhotoBackupSharedFileRead<T> read(std::string_view fileName) const
    {
        return decoded<T>(readText(fileName));
    }

    // Under the file's write lock, asks `where` about the file's location and removes the file
    // when it answers true. Answers whether the file is gone (a file that never existed is).
    bool remove(std::string_view fileName, const std::function<bool(const std::filesystem::path&)>& where) const;

    // Reads and decodes the file at `location` without taking its lock: only for a block that
    // already holds it.
    template <typename T>
    static PhotoBackupSharedFileRead<T> readAt(const std::filesystem::path& location)
    {
        return decoded<T>(readTextAt(location));
    }

private:
    using TextRead = PhotoBackupSharedFileRead<std::string>;

    bool writeText(std::string_view text, std::string_view fileName) const;
    TextRead readText(std::string_view fileName) const;
    static TextRead readTextAt(const std::filesystem::path& location);

    template <typename T>
    static PhotoBackupSharedFileRead<T> decoded(const TextRead& text)
    {
        if (text.kind() == TextRead::Kind::missing)
            return PhotoBackupSharedFileRead<T>::missing();
        auto parsed = text.value() ? json::parse(*text.value()) : std::nullopt;
        if (!parsed)
            return PhotoBackupSharedFileRead<T>::unavailable();
        try {
            return PhotoBackupSharedFileRead<T>::found(json::decode<T>(*parsed));
        } catch (const json::DecodingError&) {
            return PhotoBackupSharedFileRead<T>::unavailable();
        }
    }

    std::filesystem::path directory_;
};

}
