/*
 * Swaps one environment variable for the life of an object, using the same helper both ways, so a
 * variable that was unset ends up unset again, not empty.
 */
#include "tests/support/ScopedEnvironment.h"

#include <cstdlib>

namespace tovrin::testing {

namespace {

void assign(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value) : name_(std::move(name))
{
    // The old value is copied before assign() runs, because changing the environment may
    // invalidate the pointer from getenv.
    if (const char* old = std::getenv(name_.c_str()))
        previous_ = old;
    assign(name_, value);
}

ScopedEnvironment::~ScopedEnvironment()
{
    assign(name_, previous_);
}

}
