#pragma once

#include <exception>
#include <string>

namespace tovrin::interface {

// The text the popup shows for a failed action: a device API error's message, else the error's
// own description; never empty.
std::string localizedDescription(std::exception_ptr failure);

// Whether the work ended because it was cancelled.
bool isCancellation(const std::exception_ptr& failure);

}
