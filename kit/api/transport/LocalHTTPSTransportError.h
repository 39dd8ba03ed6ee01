#pragma once

#include <exception>

namespace tovrin {

// Why a device's pinned HTTPS connection cannot be used, in words for the user.
class LocalHTTPSTransportError : public std::exception {
public:
    enum class Case { notEnrolled, invalidCertificate, identityChanged, storageUnavailable, trustFailed };

    explicit LocalHTTPSTransportError(Case errorCase) : case_(errorCase) {}

    Case errorCase() const { return case_; }
    const char* errorDescription() const noexcept;
    const char* what() const noexcept override { return errorDescription(); }

    bool operator==(const LocalHTTPSTransportError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}
