#pragma once

#include "platform/log/Logger.h"

#include <ostream>
#include <type_traits>

namespace tovrin::testing {

// A record that holds a secret must not reach a log or a stream by accident: no conversion to
// a log argument and no stream output.
template <typename T>
concept CanReachALog = std::is_constructible_v<platform::log::Argument, const T&> ||
                       requires(std::ostream& stream, const T& value) { stream << value; };

}
