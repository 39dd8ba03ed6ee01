#include "tests/support/PrivateSecretService.h"

#include "tests/support/PrivateSessionBus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace tovrin::testing {

namespace {

constexpr const char* serviceName = "org.freedesktop.secrets";
constexpr std::string_view loginPassword = "tovrin-test-login";

}

std::optional<std::string> PrivateSecretService::missingRequirement()
{
    if (auto missing = BusDaemon::missingRequirement())
        return missing;
    return missingProgram({"gnome-keyring-daemon"});
}

PrivateSecretService::PrivateSecretService(Login login)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-keyring-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        failure_ = "cannot create a folder for the keyring";
        return;
    }
    directory_ = pattern;
    std::filesystem::create_directories(directory_ / "home");
    std::filesystem::create_directories(directory_ / "run");
    std::filesystem::permissions(directory_ / "run", std::filesystem::perms::owner_all);

    failure_ = start(true);
    if (failure_.empty() && login == Login::locked) {
        stop();
        failure_ = start(false);
    }
    if (!failure_.empty())
        stop();
}

PrivateSecretService::~PrivateSecretService()
{
    stop();
    std::error_code ignored;
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

// Answers why the daemon cannot run, or nothing.
std::string PrivateSecretService::start(bool unlock)
{
    auto& bus = PrivateSessionBus::shared();
    if (!bus.running())
        return "no private session bus: " + bus.failure();

    // A socket rather than a pipe: writing to a daemon that died must not raise SIGPIPE here.
    int input[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
        return "cannot create a socket pair";
    int log = ::open((directory_ / "keyring.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    auto home = directory_ / "home";
    std::vector<std::string> arguments = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    if (unlock)
        arguments.push_back("--unlock");
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = arguments,
        // Set every location the daemon reads: an XDG_DATA_HOME left by another test would
        // share its keyrings. The daemon also connects to the system bus and quits when that
        // connection closes, which happens whenever a test elsewhere on the machine restarts the
        // system bus daemon (the Avahi tests do), so it gets the private bus for that too.
        .environment = {{"HOME", home.string()},
                        {"XDG_DATA_HOME", (home / ".local/share").string()},
                        {"XDG_CONFIG_HOME", (home / ".config").string()},
                        {"XDG_CACHE_HOME", (home / ".cache").string()},
                        {"XDG_RUNTIME_DIR", (directory_ / "run").string()},
                        {"DBUS_SYSTEM_BUS_ADDRESS", std::getenv("DBUS_SESSION_BUS_ADDRESS")}},
        .standardInput = input[1],
        .standardOutput = log,
    });
    ::close(input[1]);
    if (log >= 0)
        ::close(log);
    if (unlock && daemon_->running())
        ::send(input[0], loginPassword.data(), loginPassword.size(), MSG_NOSIGNAL);
    ::close(input[0]);
    if (!daemon_->running()) {
        std::string failure = daemon_->failure();
        daemon_.reset();
        return failure;
    }
    if (!bus.waitForName(serviceName, true))
        return "gnome-keyring-daemon did not take the name org.freedesktop.secrets " + within();
    return {};
}

void PrivateSecretService::stop()
{
    if (!daemon_)
        return;
    answer(true);
    daemon_->stop();
    daemon_.reset();
    PrivateSessionBus::shared().waitForName(serviceName, false);
}

bool PrivateSecretService::restart()
{
    failure_ = start(true);
    return failure_.empty();
}

void PrivateSecretService::answer(bool answering)
{
    if (!daemon_ || stopped_ == !answering)
        return;
    ::kill(daemon_->pid(), answering ? SIGCONT : SIGSTOP);
    stopped_ = !answering;
}

}
