#pragma once

#include <chrono>
#include <string>

namespace tovrin::testing {

// How long a test waits in real time for a task, a service it starts or a command it runs before
// it calls it hung. Product time limits run on the manual clock, so this only has to outlast a
// slow, loaded machine; a wait that ends sooner costs nothing more.
inline constexpr std::chrono::seconds hangGuard{90};

// "within 90 s": for the message of a wait that its limit ended.
inline std::string within(std::chrono::milliseconds limit = hangGuard)
{
    return limit.count() % 1000 == 0 ? "within " + std::to_string(limit.count() / 1000) + " s"
                                     : "within " + std::to_string(limit.count()) + " ms";
}

}
