#pragma once

#include <stdexcept>
#include <string>

namespace tovrin::platform::updates {

// A failed check, download or installation, with the texts the update window shows.
class UpdaterError : public std::runtime_error {
public:
    UpdaterError(const std::string& description, std::string recoverySuggestion = {})
        : std::runtime_error(description), recoverySuggestion_(std::move(recoverySuggestion))
    {
    }

    std::string localizedDescription() const { return what(); }
    // Empty when there is no advice to give.
    const std::string& localizedRecoverySuggestion() const { return recoverySuggestion_; }

private:
    std::string recoverySuggestion_;
};

}
