/*
 * Builds the command line and environment for the install script, then runs it to its end or
 * starts it without waiting; also reads the Exec value out of a desktop entry.
 */
#include "tests/support/UserInstallation.h"

#include "platform/loginitems/DesktopEntry.h"
#include "tests/support/FileText.h"

namespace tovrin::testing {

std::vector<std::string> UserInstallation::command(const std::vector<std::string>& arguments,
                                                   std::map<std::string, std::string>& environment) const
{
    std::vector<std::string> command{TOVRIN_SOURCE_DIR "/scripts/install"};
    // setpriv goes in front, as it switches ids and then executes the rest: user 1000 gives
    // setpriv --reuid=1000 --regid=1000 --clear-groups, the script, then the arguments. The group
    // id is taken to equal the user id.
    if (user_)
        command.insert(command.begin(), {"setpriv", "--reuid=" + std::to_string(*user_),
                                         "--regid=" + std::to_string(*user_), "--clear-groups"});
    command.insert(command.end(), arguments.begin(), arguments.end());
    // These replace whatever the caller passed under the same names, so the script is given the
    // same home and data directory that the path methods use.
    environment["HOME"] = home_.string();
    environment["XDG_DATA_HOME"] = dataHome().string();
    environment["XDG_CONFIG_HOME"] = (home_ / ".config").string();
    environment["TOVRIN_INSTALL_BUILD"] = buildTree().string();
    return command;
}

std::filesystem::path UserInstallation::buildTree()
{
    return TOVRIN_BUILD_DIR;
}

std::optional<int> UserInstallation::run(const std::vector<std::string>& arguments, const std::filesystem::path& log,
                                         std::map<std::string, std::string> environment) const
{
    // Has to come before the launch, since command() also fills in this call's own copy of
    // environment.
    const auto started = command(arguments, environment);
    return ChildProcess::run(started, log, hangGuard, environment);
}

std::optional<ChildProcess> UserInstallation::start(const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& log,
                                                    std::map<std::string, std::string> environment) const
{
    const auto started = command(arguments, environment);
    return ChildProcess::start(started, log, environment);
}

std::optional<std::string> UserInstallation::exec(const std::filesystem::path& path)
{
    if (!std::filesystem::exists(path))
        return std::nullopt;
    const auto entry = platform::loginitems::DesktopEntry::read(readText(path));
    return entry ? entry->value("Exec") : std::nullopt;
}

}
