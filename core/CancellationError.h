#pragma once

#include <exception>

namespace tovrin {

// The system's one cancellation error: whatever was cancelled (a task, a request, a sleep),
// callers see this type and pass it on unchanged.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

}
