#include "platform/loginitems/MainAppService.h"

#include "platform/loginitems/AutostartEntry.h"

#include <mutex>

namespace tovrin::platform::loginitems {

namespace {

std::mutex serviceMutex;
std::shared_ptr<MainAppService> replacement;

}

std::shared_ptr<MainAppService> mainApp()
{
    std::lock_guard lock(serviceMutex);
    if (replacement)
        return replacement;
    // The entry reads its folder from the environment at every call, so one instance serves all.
    static const auto autostartEntry = std::make_shared<AutostartEntry>();
    return autostartEntry;
}

void replaceMainApp(std::shared_ptr<MainAppService> service)
{
    std::lock_guard lock(serviceMutex);
    replacement = std::move(service);
}

}
