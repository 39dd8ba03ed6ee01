/*
 * Reads the trial variable, removes it, and returns the answer descriptor only when the variable
 * named it and it is open.
 */
#include "platform/updates/Trial.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tovrin::platform::updates {

std::optional<int> takeTrialDescriptor()
{
    const std::string name(trialVariable);
    const char* value = std::getenv(name.c_str());
    if (!value)
        return std::nullopt;
    // Compared before unsetenv, after which `value` may no longer be valid.
    const bool handedOver = value == std::to_string(answerDescriptor);
    ::unsetenv(name.c_str());
    if (!handedOver || ::fcntl(answerDescriptor, F_SETFD, FD_CLOEXEC) != 0)
        return std::nullopt;
    return answerDescriptor;
}

}
