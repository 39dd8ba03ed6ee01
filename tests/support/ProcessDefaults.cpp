/*
 * Writes the process's shared settings down as pairs of name and text before each test and again
 * after it, and fails the test for every pair that differs. current() collects the pairs, with
 * small helpers that turn a bundle, an object, the umask or a signal's handler into text, and a
 * googletest listener keeps the earlier set and compares. Nothing is put back, but each test
 * starts from a new reading, so a lasting change is reported once, in the test that made it.
 */
#include "tests/support/ProcessDefaults.h"

#include "core/Clock.h"
#include "platform/bundle/Bundle.h"
#include "platform/loginitems/MainAppService.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

extern char** environ;

namespace tovrin::testing {
namespace {

// What each default is now, by a name that tells a reader which one it is.
using Defaults = std::map<std::string, std::string>;

// Set once for the whole process by design, by whichever test comes first: the private session
// bus is the process's own from its first use on (GLib connects to the session bus once per
// process), and GLib's and Qt's sockets ignore SIGPIPE process-wide from the first one made.
constexpr std::string_view processWideVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr int processWideSignal = SIGPIPE;

// A field of the bundle is compared only if it is written here, so a new field needs a place in
// this text.
std::string describe(const platform::bundle::Bundle& bundle)
{
    std::string text = bundle.identifier + " " + bundle.shortVersion + " (" + bundle.version + ") access group '"
                       + bundle.photoBackupKeychainAccessGroup + "' feed '" + bundle.updateFeedURL + "' key '"
                       + bundle.updatePublicEDKey + "' groups";
    for (const auto& group : bundle.applicationGroups)
        text += " " + group;
    return text;
}

std::string address(const void* object)
{
    std::ostringstream text;
    text << object;
    return text.str();
}

// Read from /proc: setting the umask to read it would race with threads that create files.
std::string umask()
{
    // The search starts at 6, just past the colon: "Umask:" followed by a tab and 0022 gives
    // "0022".
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("Umask:"))
            return line.substr(line.find_first_not_of(" \t", 6));
    }
    return "unknown";
}

std::string disposition(int signal)
{
    struct sigaction action {};
    // Without a new action sigaction only reads. A signal it refuses is "unknown" both before and
    // after the test, which counts as unchanged.
    if (::sigaction(signal, nullptr, &action) != 0)
        return "unknown";
    if (action.sa_handler == SIG_DFL)
        return "default";
    if (action.sa_handler == SIG_IGN)
        return "ignored";
    std::ostringstream flags;
    flags << std::hex << action.sa_flags;
    return "handler " + address(reinterpret_cast<void*>(action.sa_handler)) + " flags " + flags.str();
}

Defaults current()
{
    Defaults defaults;
    defaults["the main bundle"] = describe(platform::bundle::Bundle::main());
    defaults["the login-item service"] = address(platform::loginitems::mainApp().get());
    defaults["the clock"] = address(&Clock::current());
    std::error_code error;
    defaults["the working directory"] = std::filesystem::current_path(error).string();
    defaults["the umask"] = umask();
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        // Only the first equals sign splits: "A=b=c" is A with the value "b=c". An entry without
        // one is a name with an empty value.
        const auto equals = entry.find('=');
        const auto name = entry.substr(0, equals);
        if (name != processWideVariable)
            defaults["the environment variable " + std::string(name)] = equals == entry.npos ? "" : entry.substr(equals + 1);
    }
    for (int resource = 0; resource < RLIM_NLIMITS; ++resource) {
        rlimit limit{};
        ::getrlimit(__rlimit_resource(resource), &limit);
        defaults["resource limit " + std::to_string(resource)] =
            std::to_string(limit.rlim_cur) + "/" + std::to_string(limit.rlim_max);
    }
    for (int signal = 1; signal < SIGRTMIN; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP && signal != processWideSignal)
            defaults["the disposition of signal " + std::to_string(signal)] = disposition(signal);
    }
    return defaults;
}

// googletest calls OnTestStart before it makes the fixture and OnTestEnd after it destroys it, so
// what SetUp changes and TearDown or a destructor puts back is not reported.
class ProcessDefaultsCheck : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override { before_ = current(); }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        const Defaults after = current();
        auto valueIn = [](const Defaults& defaults, const std::string& name) {
            auto found = defaults.find(name);
            return found == defaults.end() ? std::string("(none)") : found->second;
        };
        Defaults names = before_;
        // insert keeps the names already there, which makes this the union of both readings. A
        // variable the test added was "(none)"; one it removed is "(none)" now.
        names.insert(after.begin(), after.end());
        for (const auto& [name, ignored] : names) {
            const auto was = valueIn(before_, name);
            const auto is = valueIn(after, name);
            if (was != is)
                ADD_FAILURE() << "The test left " << name << " changed: it was \"" << was << "\", it is \"" << is
                              << "\". Put it back when the test ends (tests/support/Replaced.h).";
        }
    }

private:
    Defaults before_;
};

}

// googletest owns the listener once it is appended. End events reach the listeners in reverse
// order, so the check adds its failures before the default printer reports the test's result.
void failTestsThatChangeProcessDefaults()
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessDefaultsCheck);
}

}
