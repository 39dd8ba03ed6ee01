/*
 * Defines the exception that reports a failed transfer as a code for callers to branch on and a
 * message to show. The message is built during construction, which may allocate; what() then only
 * hands out a pointer into the stored string. That pointer must not outlive the exception object.
 */
#pragma once

#include <exception>
#include <string>

namespace tovrin::platform::http {

// A failed transfer, with the URL error code that names the failure.
class URLError : public std::exception {
public:
    // The values match Foundation's NSURLError constants and appear in the message text, so
    // renumbering one changes what() too.
    enum class Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        cannotDecodeRawData = -1015,
        internationalRoamingOff = -1018,
        callIsActive = -1019,
        dataNotAllowed = -1020,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
        serverCertificateNotYetValid = -1204,
        clientCertificateRejected = -1205,
        clientCertificateRequired = -1206,
    };

    explicit URLError(Code code);

    Code code() const { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Code code_;
    std::string message_;
};

}
