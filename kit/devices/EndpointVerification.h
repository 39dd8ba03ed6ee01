#pragma once

#include "core/Asio.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace tovrin {

// A host that answered but must not be used, with the reason shown to the user.
class EndpointRejection : public std::exception {
public:
    enum class Kind { trust, storage, protocolFailure };

    static EndpointRejection trust(std::string message) { return {Kind::trust, std::move(message)}; }
    static EndpointRejection storage(std::string message) { return {Kind::storage, std::move(message)}; }
    static EndpointRejection protocolFailure(std::string message) { return {Kind::protocolFailure, std::move(message)}; }

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    // Which of competing rejections the caller sees: storage before trust before a protocol failure.
    int rank() const;

    friend bool operator==(const EndpointRejection& left, const EndpointRejection& right)
    {
        return left.kind_ == right.kind_ && left.message_ == right.message_;
    }

private:
    EndpointRejection(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

// No host of a device could be reached.
class EndpointResolutionError : public std::exception {
public:
    enum class Kind { unavailable };

    static EndpointResolutionError unavailable() { return EndpointResolutionError(Kind::unavailable); }

    Kind kind() const { return kind_; }
    const char* what() const noexcept override;

    friend bool operator==(const EndpointResolutionError& left, const EndpointResolutionError& right)
    {
        return left.kind_ == right.kind_;
    }

private:
    explicit EndpointResolutionError(Kind kind) : kind_(kind) {}

    Kind kind_;
};

// What the verify callback found out about one host of a device.
class EndpointVerification {
public:
    enum class Kind { rejected, verified, unavailable };

    static EndpointVerification rejected(EndpointRejection rejection) { return EndpointVerification(std::move(rejection)); }
    static EndpointVerification verified() { return EndpointVerification(Kind::verified); }
    static EndpointVerification unavailable() { return EndpointVerification(Kind::unavailable); }

    Kind kind() const { return kind_; }
    // The reason of a rejected host; nothing for the other kinds.
    const std::optional<EndpointRejection>& rejection() const { return rejection_; }

private:
    explicit EndpointVerification(Kind kind) : kind_(kind) {}
    explicit EndpointVerification(EndpointRejection rejection) : kind_(Kind::rejected), rejection_(std::move(rejection)) {}

    Kind kind_;
    std::optional<EndpointRejection> rejection_;
};

// Whether a host (first argument) answers as the device (second argument). It never throws, may
// run for several hosts of a device at once, and should end soon once its task is cancelled.
using EndpointVerifier = std::function<asio::awaitable<EndpointVerification>(std::string host, std::string deviceId)>;

}
