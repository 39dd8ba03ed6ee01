#pragma once

namespace tovrin::platform::http {
class URLError;
}

namespace tovrin::Tovrind {

// The server's or the client's certificate was refused (-1201 to -1206).
bool isCertificateError(const platform::http::URLError& error);
// The device could not be reached: a timeout, an unknown or unreachable host, a lost
// connection or no network.
bool isConnectivityError(const platform::http::URLError& error);

}
