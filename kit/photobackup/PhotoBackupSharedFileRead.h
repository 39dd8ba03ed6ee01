#pragma once

#include <optional>
#include <utility>

namespace tovrin {

// The answer of reading one of the shared photo-backup files: the decoded value, no file at
// all, or anything else that went wrong (unreadable, undecodable, no lock).
template <typename T>
class PhotoBackupSharedFileRead {
public:
    enum class Kind { found, missing, unavailable };

    static PhotoBackupSharedFileRead found(T value) { return PhotoBackupSharedFileRead(std::move(value)); }
    static PhotoBackupSharedFileRead missing() { return PhotoBackupSharedFileRead(Kind::missing); }
    static PhotoBackupSharedFileRead unavailable() { return PhotoBackupSharedFileRead(Kind::unavailable); }

    Kind kind() const { return kind_; }
    // The value when found, else nothing.
    const std::optional<T>& value() const { return value_; }

    friend bool operator==(const PhotoBackupSharedFileRead&, const PhotoBackupSharedFileRead&) = default;

private:
    explicit PhotoBackupSharedFileRead(Kind kind) : kind_(kind) {}
    explicit PhotoBackupSharedFileRead(T value) : kind_(Kind::found), value_(std::move(value)) {}

    Kind kind_;
    std::optional<T> value_;
};

}
