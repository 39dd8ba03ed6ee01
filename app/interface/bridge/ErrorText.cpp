/*
 * Turns an exception pointer into text for the user, or tells whether it is a cancellation, by
 * rethrowing it and seeing which handler catches it.
 */
#include "app/interface/bridge/ErrorText.h"

#include "core/CancellationError.h"
#include "kit/api/requests/Error.h"

namespace tovrin::interface {

namespace {

// What a failure that says nothing of itself shows, so that the user never sees an empty message.
constexpr const char* unexplained = "The operation couldn\u2019t be completed.";

std::string describedOrUnexplained(std::string description)
{
    return description.empty() ? unexplained : description;
}

}

std::string localizedDescription(std::exception_ptr failure)
{
    // The pointer must not be null, as rethrowing a null one is undefined. Handlers are tried in
    // order, so `message()` is preferred to `what()`.
    try {
        std::rethrow_exception(failure);
    } catch (const Tovrind::Error& error) {
        return describedOrUnexplained(error.message());
    } catch (const std::exception& error) {
        return describedOrUnexplained(error.what());
    } catch (...) {
        return unexplained;
    }
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}
