/*
 * Manages the desktop file that starts the application at login: reports its state, writes it,
 * removes it and points it at another program. The path is worked out from the environment on each
 * call, and readEntry classifies what lies there as absent, ours or foreign by the marker key
 * before anything is changed. Registering and unregistering report failures as ServiceError, while
 * updateExecutable logs a failed write. An object holds only the program's path, so the file
 * itself is the record of whether the application is registered.
 */
#include "platform/loginitems/AutostartEntry.h"

#include "platform/files/Files.h"
#include "platform/loginitems/DesktopEntry.h"
#include "platform/log/Logger.h"
#include "platform/updates/UpdateConfiguration.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tovrin::platform::loginitems {

namespace fs = std::filesystem;

namespace {

const log::Logger logger("com.tovrin.mac", "LoginItems");

constexpr std::string_view markerKey = "X-Tovrin-Autostart";

enum class Existing { none, ours, foreign };

// desktopEntry is set whenever existing is ours, which status() relies on; a foreign entry may
// have one or not.
struct Entry {
    Existing existing = Existing::none;
    std::optional<DesktopEntry> desktopEntry;
};

// An entry that cannot be read might be the user's, so it counts as foreign.
Entry readEntry(const fs::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present, then fails to
    // open and is foreign. Following it would report nothing there, and registering would replace
    // the user's link.
    if (!fs::exists(fs::symlink_status(path, error)))
        return {};
    std::ifstream stream(path);
    if (!stream)
        return {Existing::foreign, {}};
    std::stringstream text;
    text << stream.rdbuf();
    auto entry = DesktopEntry::read(text.str());
    // Text that does not parse as a desktop entry gives no entry and so is foreign too.
    const bool ours = entry && entry->value(markerKey) == "true";
    return {ours ? Existing::ours : Existing::foreign, std::move(entry)};
}

// Whether the entry starts a program of an installation that is still there.
bool startsAnInstallation(const DesktopEntry& entry)
{
    const auto& arguments = entry.execArguments();
    return !arguments.empty() && updates::InstallRoot::of(arguments.front()).has_value();
}

// For changes, a missing folder is an error; status() calls file() itself and answers notFound
// instead.
fs::path requiredFile()
{
    auto path = AutostartEntry::file();
    if (!path)
        throw ServiceError(7, "There is no folder for autostart entries: neither XDG_CONFIG_HOME nor HOME is set.");
    return *path;
}

// Always throws. Callers depend on that, since the code after the call writes or removes the file.
void refuseForeign(const fs::path& path)
{
    logger.error("Leaving an autostart entry that Tovrin did not write: path=%{private}s", path.string());
    throw ServiceError(1, "The autostart entry " + path.string() + " was not written by Tovrin; it stays as it is.");
}

// Refused access and a read-only file system give code 1, anything else, such as a full disk, code
// 2.
ServiceError translated(const fs::filesystem_error& failure)
{
    auto code = failure.code();
    bool refused = code == std::errc::permission_denied || code == std::errc::read_only_file_system
                   || code == std::errc::operation_not_permitted;
    return ServiceError(refused ? 1 : 2, failure.what());
}

// Used both to write the entry and to compare it in updateExecutable, so an unchanged program
// gives identical text. For /opt/my app/tovrin it is "/opt/my app/tovrin" --autostart, with the
// quotes around the path.
std::string execOf(const fs::path& executable)
{
    return execValue({executable.string(), std::string(autostartArgument)});
}

// Without the marker line, readEntry would take our own file for a foreign one and later changes
// would be refused.
std::string contents(const fs::path& executable)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tovrin\n"
           "Exec=" + execOf(executable) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n" +
           std::string(markerKey) + "=true\n";
}

}

// An empty path, which runningExecutable() gives when the link cannot be read, stays empty;
// registerService and updateExecutable test for it.
AutostartEntry::AutostartEntry(fs::path executable)
    : executable_(executable.empty() ? executable : updates::InstallRoot::launchPath(executable))
{
}

std::optional<fs::path> AutostartEntry::file()
{
    fs::path configHome;
    // A relative XDG_CONFIG_HOME is ignored: with the value "conf" and HOME=/home/me the folder is
    // /home/me/.config/autostart.
    if (const char* variable = std::getenv("XDG_CONFIG_HOME"); variable && *variable == '/')
        configHome = variable;
    else if (const char* home = std::getenv("HOME"); home && *home)
        configHome = fs::path(home) / ".config";
    else
        return std::nullopt;
    return configHome / "autostart" / "tovrin.desktop";
}

fs::path AutostartEntry::runningExecutable()
{
    std::error_code error;
    return fs::read_symlink("/proc/self/exe", error);
}

MainAppService::Status AutostartEntry::status() const
{
    auto path = file();
    if (!path)
        return Status::notFound;
    auto entry = readEntry(*path);
    // The test for ours comes first because only then is desktopEntry sure to be set. A missing
    // key equals neither string, so it does not disable the entry.
    if (entry.existing != Existing::ours || entry.desktopEntry->value("Hidden") == "true"
        || entry.desktopEntry->value("X-GNOME-Autostart-enabled") == "false")
        return Status::notRegistered;
    return Status::enabled;
}

// Registering over an entry of ours rewrites the whole file, which also drops a Hidden key or a
// disabled flag set there since.
void AutostartEntry::registerService()
{
    auto path = requiredFile();
    if (readEntry(path).existing == Existing::foreign)
        refuseForeign(path);
    if (executable_.empty())
        throw ServiceError(2, "The running program's path is unknown.");
    try {
        fs::create_directories(path.parent_path());
        files::replaceAtomically(path, contents(executable_), 0644);
    } catch (const fs::filesystem_error& failure) {
        throw translated(failure);
    }
}

void AutostartEntry::unregisterService()
{
    auto path = requiredFile();
    auto existing = readEntry(path).existing;
    if (existing == Existing::none)
        return;
    if (existing == Existing::foreign)
        refuseForeign(path);
    std::error_code error;
    // remove() returns false without an error when the file has gone since it was read; that
    // counts as removed.
    if (!fs::remove(path, error) && error)
        throw translated(fs::filesystem_error("cannot remove the autostart entry", path, error));
}

void AutostartEntry::updateExecutable()
{
    const auto path = file();
    // Requiring enabled keeps an entry the user hid or disabled from being rewritten as an active
    // one.
    if (!path || executable_.empty() || status() != Status::enabled)
        return;
    // status() did its own read, and the file may have gone or changed since, so the entry is
    // checked again.
    const auto read = readEntry(*path);
    if (!read.desktopEntry)
        return;
    const auto& entry = *read.desktopEntry;
    // A build tree started beside an installation leaves login to the installation: the one the
    // menu starts, and the one that updates itself.
    if (entry.value("Exec") == execOf(executable_) || (!updates::InstallRoot::of(executable_) && startsAnInstallation(entry)))
        return;
    try {
        files::replaceAtomically(*path, contents(executable_), 0644);
    } catch (const fs::filesystem_error& failure) {
        logger.error("Cannot point the autostart entry at this program: description=%{private}s", std::string(failure.what()));
    }
}

void AutostartEntry::openSystemSettingsLoginItems()
{
    logger.notice("Login items are the desktop's autostart entries: path=%{private}s",
                  file().value_or("(no folder)").string());
}

}
