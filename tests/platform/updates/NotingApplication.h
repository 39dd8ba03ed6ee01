#pragma once

#include "platform/updates/LaunchCheck.h"

#include <filesystem>
#include <string>

namespace tovrin::platform::updates {

// The application of a version for the update tests: it answers the install helper's launch check
// as the real application does, by running it, and otherwise runs `started` (shell commands),
// having noted in `record` that it was started.
inline std::string notingApplication(const std::filesystem::path& record, const std::string& started = "")
{
    return "#!/bin/sh\nif [ \"$1\" = " + std::string(launchCheckArgument) + " ]; then exec '" TOVRIN_EXECUTABLE
           "' \"$@\"; fi\necho started > '" +
           record.string() + "'\n" + started;
}

// As notingApplication, and started otherwise it notes its pid in `record` and runs as the real
// application does, with the display the test gives it. On trial it confirms at once, standing
// in for a start on a display with a tray, which the test has none of.
inline std::string runningApplication(const std::filesystem::path& record)
{
    return "#!/bin/sh\nif [ \"$1\" = " + std::string(launchCheckArgument) + " ]; then exec '" TOVRIN_EXECUTABLE
           "' \"$@\"; fi\nif [ -n \"$TOVRIN_UPDATE_TRIAL\" ]; then printf '\\006' >&3; exec 3>&-; unset TOVRIN_UPDATE_TRIAL; fi\n"
           "echo $$ > '" + record.string() + "'\nexec '" TOVRIN_EXECUTABLE "'\n";
}

}
