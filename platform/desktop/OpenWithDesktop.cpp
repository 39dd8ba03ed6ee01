#include "platform/desktop/OpenWithDesktop.h"

#include "platform/security/UserProgram.h"

namespace tovrin::platform::desktop {

void openWithDesktop(const std::string& url)
{
    // Never taken for one of the opener's options.
    if (url.empty() || url.front() == '-')
        return;
    security::startUserProgram({"xdg-open", url});
}

}
