#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tovrin {

// The DER bytes of the certificate in a PEM text (UTF-8); its armour lines and every Unicode
// white-space and line-break character are ignored. Throws
// LocalHTTPSTransportError::invalidCertificate.
std::vector<std::uint8_t> certificateDER(std::string_view pem);

}
