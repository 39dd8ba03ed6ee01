#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tovrin::Tovrind {

// How every operation of the device API client fails. The message is what the user sees; the
// status and the kind tell the application what to do next; what() is the text for the log.
class Error : public std::exception {
public:
    enum class Kind {
        // The device replied with an error or without a result, or a request failed its own checks.
        server,
        // The device is unreachable; only this kind makes the client try another host.
        connectivity,
        // The device's certificate failed verification, or its authority is not pinned or usable.
        trust,
        // The store of pinned authorities cannot be read right now.
        storage,
        // Any other transport failure, or a reply that is not what the caller expects.
        protocolFailure,
    };

    // `status` is the HTTP status of the reply that produced the error, 0 when none did. A
    // `logNote` is for the log alone: what() adds it to the message, which the user sees as it is.
    Error(std::int64_t status, std::string message, Kind kind, const std::string& logNote = {})
        : status_(status), message_(std::move(message)), kind_(kind),
          logText_(logNote.empty() ? message_ : message_ + " (" + logNote + ")")
    {
    }

    std::int64_t status() const { return status_; }
    const std::string& message() const { return message_; }
    Kind kind() const { return kind_; }
    const std::string& errorDescription() const { return message_; }
    const char* what() const noexcept override { return logText_.c_str(); }

    bool isAuthError() const { return status_ == 401; }
    bool isConnectivityFailure() const { return kind_ == Kind::connectivity; }
    // The device's answer to a login that lacks the account's two-factor code.
    bool requiresTwoFactorAuthentication() const { return message_ == "Missing 2FA code"; }

private:
    std::int64_t status_;
    std::string message_;
    Kind kind_;
    std::string logText_;
};

}
