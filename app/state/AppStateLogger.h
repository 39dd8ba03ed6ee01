#pragma once

#include "platform/log/Logger.h"

#include <exception>
#include <string>
#include <string_view>

namespace tovrin {

// The log of the state object and everything it orchestrates.
const platform::log::Logger& appStateLogger();

// Writes an error record in the form "<what failed>=%{private,mask.hash}s domain=%{public}s
// code=%{public}ld description=%{private}s" with `subject` and the failure's fields.
void logFailure(std::string_view format, const std::string& subject, const std::exception_ptr& failure);

}
