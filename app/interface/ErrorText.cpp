/*
 * Turns a captured exception into text to show, and tells cancellations from other failures.
 */
#include "app/interface/ErrorText.h"

#include "kit/api/requests/Error.h"
#include "kit/core/CancellationError.h"

namespace tovrin::interface {

// The failure must not be null, as std::rethrow_exception() requires an exception to throw.
std::string localizedDescription(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Tovrind::Error& error) {
        // Handlers are tried in order, so message() is preferred to what().
        return error.message();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return {};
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
