/*
 * Gives a POSIX descriptor a single owner: moving hands it over and leaves -1 behind, so it is
 * closed once.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace tovrin::platform::files {

// Owns an open file descriptor and closes it; a negative value owns nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        // The temporary ends up with the descriptor held here before and closes it; moving an
        // object onto itself keeps its descriptor.
        FileDescriptor(std::move(other)).swap(*this);
        return *this;
    }

    int get() const { return descriptor_; }
    // The caller must close what it gets.
    int release() { return std::exchange(descriptor_, -1); }
    void swap(FileDescriptor& other) noexcept { std::swap(descriptor_, other.descriptor_); }

private:
    int descriptor_;
};

}
