#pragma once

// Internal to platform/http.
#include "platform/http/URLError.h"

#include <curl/curl.h>

namespace tovrin::platform::http::detail {

// The URL error code that names a failed curl transfer.
URLError::Code urlErrorCode(CURLcode code);

}
