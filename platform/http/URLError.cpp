/*
 * Builds the message a URLError carries: a fixed sentence chosen by its code, then the code's
 * number in parentheses. The constructor does this once and stores the result for what() to
 * return. Codes without a sentence of their own get a general one.
 */
#include "platform/http/URLError.h"

namespace tovrin::platform::http {

namespace {

const char* describe(URLError::Code code)
{
    using enum URLError::Code;
    switch (code) {
    case cancelled: return "The request was cancelled.";
    case badURL: return "The URL is not valid.";
    case timedOut: return "The request timed out.";
    case unsupportedURL: return "The URL's scheme is not supported.";
    case cannotFindHost: return "A server with the specified host name could not be found.";
    case cannotConnectToHost: return "Could not connect to the server.";
    case networkConnectionLost: return "The network connection was lost.";
    case dnsLookupFailed: return "The host name could not be looked up.";
    case notConnectedToInternet: return "The network is not available.";
    case badServerResponse: return "The server's reply could not be read.";
    case cannotDecodeRawData: return "The server's reply could not be decoded.";
    case dataLengthExceedsMaximum: return "The reply is larger than allowed.";
    case secureConnectionFailed: return "A secure connection to the server could not be made.";
    // Codes that share a sentence can still be told apart by the number the constructor appends,
    // here -1201 and -1204.
    case serverCertificateHasBadDate:
    case serverCertificateNotYetValid: return "The server's certificate is not valid at this time.";
    case serverCertificateUntrusted:
    case serverCertificateHasUnknownRoot: return "The server's certificate is not trusted.";
    case clientCertificateRejected:
    case clientCertificateRequired: return "The server asked for a client certificate.";
    // Reached by unknown and by codes such as callIsActive and dataNotAllowed, so a newly added
    // code still gets a message.
    default: return "The request failed.";
    }
}

}

// For timedOut the message is "The request timed out. (-1001)".
URLError::URLError(Code code)
    : code_(code), message_(std::string(describe(code)) + " (" + std::to_string(int(code)) + ")")
{
}

}
