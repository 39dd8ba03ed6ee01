#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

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

// The advice after the disk refused a write with `error`: room when it is full, else a later try.
inline std::string writeFailureSuggestion(std::error_code error)
{
    const bool full = error == std::errc::no_space_on_device
                      || error == std::error_condition(EDQUOT, std::generic_category());
    return full ? "Make some room on the disk, then try again." : "Please try again later.";
}

}
