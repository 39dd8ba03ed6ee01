#pragma once

#include <exception>
#include <string>

namespace tovrin::interface {

// The text a failure shows: a device's message as it sent it, else the error's own text.
std::string errorText(std::exception_ptr failure);

// Whether the failure is the cancellation of the work.
bool isCancellation(std::exception_ptr failure);

}
