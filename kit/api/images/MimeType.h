#pragma once

#include "platform/http/Response.h"

#include <cstddef>
#include <string>

// What the image fetches of a device read from a reply.
namespace tovrin::Tovrind {

// The reply's media type, lower-cased, without parameters; empty when it names none.
std::string mimeType(const platform::http::Response& response);

}
