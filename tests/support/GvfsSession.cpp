/*
 * Runs a real gvfsd on the private session bus with a throwaway home folder, and takes it down
 * again along with its helpers. The environment is set before the daemon is spawned, since a child
 * inherits the variables as they are at that moment. Helpers are found and watched through /proc,
 * because they are not this process's children and cannot be waited for. Stopping asks first and
 * uses force on what remains after a time limit; the session's folder is deleted last.
 */
#include "tests/support/GvfsSession.h"

#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ServiceWaits.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

namespace tovrin::testing {

namespace {

using namespace std::chrono_literals;

constexpr const char* gvfsd = "/usr/libexec/gvfsd";

// Its arguments joined by spaces.
std::string commandLine(pid_t pid)
{
    // The kernel puts a null byte after each argument, the last one included, so the result ends
    // in a space: "a", "b" becomes "a b ". The search in stop() relies on that.
    auto text = fileContents("/proc/" + std::to_string(pid) + "/cmdline");
    std::ranges::replace(text, '\0', ' ');
    return text;
}

struct ProcessStatus {
    char state;
    pid_t parent;
};

std::optional<ProcessStatus> statusOf(pid_t pid)
{
    // The state and the parent follow the command name, which is in parentheses and may hold
    // anything.
    auto stat = fileContents("/proc/" + std::to_string(pid) + "/stat");
    // Searching from the end finds the closing parenthesis even when the name holds one: "42 (a)
    // b) S 7" gives state S and parent 7.
    auto end = stat.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(end + 1));
    ProcessStatus status{};
    if (!(fields >> status.state >> status.parent))
        return std::nullopt;
    return status;
}

bool isChildOf(pid_t pid, pid_t parent)
{
    auto status = statusOf(pid);
    return status && status->parent == parent;
}

// Collects the pids that the predicate accepts. Processes may come and go during the walk, so a
// predicate has to cope with a pid that has just ended.
template <typename Predicate>
std::vector<pid_t> processesWhere(Predicate predicate)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        // Only entries made of digits are processes; "self" or "meminfo" would also make std::stoi
        // throw.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(name);
        if (predicate(pid))
            found.push_back(pid);
    }
    return found;
}

// A process that has ended but was not waited for (nobody here is its parent) is not alive.
bool isAlive(pid_t pid)
{
    auto status = statusOf(pid);
    return status && status->state != 'Z' && status->state != 'X';
}

// The mount point is a field of its own in each line, so the spaces around it keep "/run/gvfs"
// from matching "/run/gvfs2".
bool isMountPoint(const std::filesystem::path& folder)
{
    auto mountinfo = fileContents("/proc/self/mountinfo");
    return mountinfo.find(" " + folder.string() + " ") != std::string::npos;
}

// Made on first use, removed as the process ends; empty when it cannot be made.
const std::filesystem::path& runtimeDirectory()
{
    struct Directory {
        std::filesystem::path path;
        Directory()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-gvfs-run-XXXXXX").string();
            // Fills in the X's in place, so afterwards the pattern is the real path, and creates
            // the folder with mode 0700.
            if (::mkdtemp(pattern.data()))
                path = pattern;
        }
        ~Directory()
        {
            std::error_code ignored;
            // With the FUSE folder still mounted, remove_all would delete through it into the
            // shares, so the folder is left behind instead.
            if (!path.empty() && !isMountPoint(path / "gvfs"))
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const Directory directory;
    return directory.path;
}

}

std::optional<std::string> GvfsSession::missingRequirement(Fuse fuse)
{
    if (auto missing = BusDaemon::missingRequirement())
        return missing;
    std::vector<std::string> programs{gvfsd, "/usr/libexec/gvfsd-smb"};
    if (fuse == Fuse::mounted)
        programs.push_back("/usr/libexec/gvfsd-fuse");
    return missingProgram(programs);
}

std::unique_ptr<GvfsSession> GvfsSession::start(Fuse fuse, std::string& whyNot)
{
    if (auto missing = missingRequirement(fuse)) {
        whyNot = *missing;
        return nullptr;
    }
    auto& bus = PrivateSessionBus::shared();
    if (!bus.running()) {
        whyNot = "no private session bus: " + bus.failure();
        return nullptr;
    }
    // From here on an early return destroys a half-built session: stop() checks for a daemon and
    // the destructor for an empty directory_.
    std::unique_ptr<GvfsSession> session(new GvfsSession());
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-gvfs-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for gvfs";
        return nullptr;
    }
    session->directory_ = pattern;
    auto home = session->directory_ / "home";
    std::filesystem::create_directories(home);
    if (runtimeDirectory().empty()) {
        whyNot = "cannot create a runtime folder for gvfs";
        return nullptr;
    }
    const std::pair<const char*, std::string> variables[] = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", runtimeDirectory().string()},
        {"GIO_USE_VOLUME_MONITOR", "unix"},
        // The monitors of disks, phones and online accounts are services this bus never starts.
        {"GVFS_REMOTE_VOLUME_MONITOR_IGNORE", "1"},
    };
    // Set in this process, so that gvfsd inherits them and GLib on this side looks in the same
    // folders.
    for (const auto& [name, value] : variables)
        session->environment_.set(name, value);
    if (!session->startDaemon(fuse, whyNot))
        return nullptr;
    return session;
}

bool GvfsSession::startDaemon(Fuse fuse, std::string& whyNot)
{
    auto log = directory_ / "gvfsd.log";
    std::vector<std::string> arguments{gvfsd};
    if (fuse == Fuse::absent)
        arguments.push_back("--no-fuse");
    daemon_ = ChildProcess::start(arguments, log);
    // A process that has merely been spawned cannot serve mounts yet; owning the name is the sign
    // that it is ready.
    if (!daemon_ || !PrivateSessionBus::shared().waitForName("org.gtk.vfs.Daemon", true)) {
        whyNot = "gvfsd did not take its name on the bus " + within() + ": " + logTail(log);
        return false;
    }
    // The mount is made by a separate program and needs a wait of its own.
    if (fuse == Fuse::mounted && !waitForService([&] { return isMountPoint(fuseFolder()); })) {
        whyNot = "gvfsd-fuse did not mount " + fuseFolder().string() + " " + within() + ": " + logTail(log);
        return false;
    }
    return true;
}

std::filesystem::path GvfsSession::fuseFolder() const
{
    return runtimeDirectory() / "gvfs";
}

std::vector<std::string> GvfsSession::backendCommandLines() const
{
    std::vector<std::string> lines;
    if (!daemon_ || !daemon_->running())
        return lines;
    for (pid_t pid : processesWhere([&](pid_t pid) { return isChildOf(pid, daemon_->pid()); }))
        lines.push_back(commandLine(pid));
    return lines;
}

GvfsSession::~GvfsSession()
{
    // Has to run first: the folder can go only once nothing uses it and the mount is gone. The
    // variables come back after this body, when the members are destroyed.
    stop();
    std::error_code ignored;
    // Never into a FUSE folder that is still mounted: its files are the server's.
    if (!directory_.empty() && !isMountPoint(fuseFolder()))
        std::filesystem::remove_all(directory_, ignored);
}

// gvfsd's backends are its children; gvfsd-fuse runs apart from it (GLib spawns it detached) and
// is known by the folder it serves, which is this session's own.
void GvfsSession::stop()
{
    // Collected while gvfsd still runs: once it ends, its children get another parent and can no
    // longer be told by it.
    std::vector<pid_t> helpers;
    if (daemon_ && daemon_->running())
        helpers = processesWhere([&](pid_t pid) { return isChildOf(pid, daemon_->pid()); });
    auto fuse = processesWhere([&](pid_t pid) {
        // The folder ties the match to this session, so a gvfsd-fuse that serves a desktop on the
        // same machine is left alone. The closing space rules out a longer folder name that begins
        // the same way.
        return commandLine(pid).starts_with("/usr/libexec/gvfsd-fuse " + fuseFolder().string() + " ");
    });
    for (pid_t pid : helpers)
        ::kill(pid, SIGTERM);
    daemon_.reset();
    // gvfsd-fuse unmounts its folder and ends once gvfsd has left the bus.
    auto allGone = [&] {
        return std::ranges::none_of(helpers, isAlive) && std::ranges::none_of(fuse, isAlive) &&
               !isMountPoint(fuseFolder());
    };
    if (!waitForService(allGone, 5s)) {
        for (pid_t pid : helpers)
            ::kill(pid, SIGKILL);
        for (pid_t pid : fuse)
            ::kill(pid, SIGTERM);
        // The -z detaches the mount at once even if files in it are still open, so that the
        // destructor can find the folder unmounted.
        if (isMountPoint(fuseFolder()))
            ChildProcess::run({"fusermount3", "-u", "-z", fuseFolder().string()}, directory_ / "fusermount.log");
    }
}

}
