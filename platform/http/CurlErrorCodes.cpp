/*
 * Folds curl's many result codes into the coarser URLError codes with one stateless switch, so the
 * exact curl cause cannot be read back from the answer.
 */
#include "platform/http/CurlErrorCodes.h"

namespace tovrin::platform::http::detail {

URLError::Code urlErrorCode(CURLcode code)
{
    using enum URLError::Code;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL: return unsupportedURL;
    case CURLE_URL_MALFORMAT: return badURL;
    case CURLE_COULDNT_RESOLVE_HOST: return cannotFindHost;
    case CURLE_COULDNT_CONNECT: return cannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return timedOut;
    // These mean that a connection was made and then broke: a server that closes without sending a
    // byte counts the same as a body cut short.
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return networkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return badServerResponse;
    case CURLE_BAD_CONTENT_ENCODING: return cannotDecodeRawData;
    case CURLE_PEER_FAILED_VERIFICATION: return serverCertificateUntrusted;
    case CURLE_SSL_CERTPROBLEM: return clientCertificateRejected;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED: return secureConnectionFailed;
    case CURLE_ABORTED_BY_CALLBACK: return cancelled;
    // CURLE_OK lands here too, so the answer means something only for a transfer that failed.
    default: return unknown;
    }
}

}
