/*
 * Turns an install request into the helper's positional argument list and starts it as a separate
 * program, reporting a failed start as an UpdaterError.
 */
#include "platform/updates/InstallHelperLaunch.h"

#include "platform/security/UserProgram.h"
#include "platform/updates/UpdaterError.h"

#include <string>
#include <vector>

namespace tovrin::platform::updates {

void launchInstallHelper(const InstallRequest& request)
{
    std::vector<std::string> arguments{request.helper.string(), request.root.root.string(), request.staging.string(),
                                       request.build, std::to_string(request.application)};
    // Goes last because it is optional: the list has five entries without it and six with it,
    // counting the helper's own path.
    if (request.relaunch)
        arguments.push_back(request.relaunch->string());
    // Apart from the application, so that it outlives it.
    if (!security::startUserProgram(arguments))
        throw UpdaterError("The update could not be installed.", "Its installer could not be started.");
}

}
