/*
 * Makes and removes a network namespace by running the ip program, and moves single threads into
 * it with setns. create() builds the object step by step and reports the first step that fails;
 * the destructor then undoes what was already made. Command output goes to logs in a temporary
 * folder, from which the failure messages are taken.
 */
#include "tests/support/NetworkNamespace.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWaits.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace tovrin::testing {

namespace {

// Holds a file open for a scope. A failed open throws in the constructor, so the destructor has a
// valid descriptor to close.
class Descriptor {
public:
    explicit Descriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    ~Descriptor() { ::close(fd_); }
    int get() const { return fd_; }

private:
    int fd_;
};

}

std::unique_ptr<NetworkNamespace> NetworkNamespace::create(std::string& whyNot)
{
    if (::geteuid() != 0) {
        whyNot = "a network namespace needs root";
        return nullptr;
    }
    if (auto missing = missingProgram({"ip"})) {
        whyNot = *missing;
        return nullptr;
    }
    // The process id keeps test processes running side by side apart, and the counter keeps the
    // namespaces of one process apart: process 4242 makes tovrin-net-4242-1, then
    // tovrin-net-4242-2.
    static std::atomic<int> made{0};
    // The constructor is private, which rules out make_unique. From here on, each early return
    // runs the destructor.
    std::unique_ptr<NetworkNamespace> space(new NetworkNamespace());
    space->name_ = "tovrin-net-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-netns-XXXXXX").string();
    // mkdtemp writes the folder's real name over the X's, so the pattern is the path afterwards.
    if (!::mkdtemp(pattern.data())) {
        whyNot = "cannot create a folder for the namespace's logs";
        return nullptr;
    }
    space->directory_ = pattern;
    auto log = space->directory_ / "ip.log";
    if (ChildProcess::run({"ip", "netns", "add", space->name_}, log) != 0) {
        whyNot = "cannot create a network namespace: " + fileContents(log);
        return nullptr;
    }
    // Set once the namespace exists, so that the destructor deletes it even when the next step
    // fails, and does not try to when adding it failed.
    space->made_ = true;
    // The loopback link of a new namespace starts down.
    if (auto up = space->ip({"link", "set", "lo", "up"}); !up) {
        whyNot = up.message();
        return nullptr;
    }
    return space;
}

NetworkNamespace::~NetworkNamespace()
{
    // Comes before the folder is removed, because the command logs into it.
    if (made_)
        ChildProcess::run({"ip", "netns", "delete", name_}, directory_ / "ip.log");
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

::testing::AssertionResult NetworkNamespace::ip(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"ip", "-n", name_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto log = directory_ / "command.log";
    // Removes the last command's log, so that a failure shows the output of this command alone.
    std::filesystem::remove(log);
    if (ChildProcess::run(command, log) == 0)
        return ::testing::AssertionSuccess();
    std::string line;
    for (const auto& part : command)
        line += part + " ";
    return ::testing::AssertionFailure() << line << "failed: " << fileContents(log);
}

::testing::AssertionResult NetworkNamespace::ipBatch(const std::vector<std::string>& lines) const
{
    auto batch = directory_ / "batch";
    {
        // The inner scope closes the file, which writes out its lines before ip reads them.
        std::ofstream file(batch);
        for (const auto& line : lines)
            file << line << "\n";
    }
    return ip({"-batch", batch.string()});
}

void NetworkNamespace::inside(const std::function<void()>& work) const
{
    // The stay's destructor brings the thread back even when the work throws.
    Stay stay(*this);
    work();
}

// A namespace belongs to a thread, not to the process, hence thread-self. It is opened before
// setns, as afterwards the same path would name the new namespace.
NetworkNamespace::Stay::Stay(const NetworkNamespace& space) : own_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    if (own_ < 0)
        throw std::runtime_error(std::string("cannot open this thread's namespace: ") + std::strerror(errno));
    Descriptor target("/run/netns/" + space.name_);
    if (::setns(target.get(), CLONE_NEWNET) != 0) {
        // close() may change errno, so it is saved first. The descriptor is closed by hand because
        // no destructor runs for an object whose constructor throws.
        const int error = errno;
        ::close(own_);
        throw std::runtime_error(std::string("cannot enter the namespace: ") + std::strerror(error));
    }
}

// Must run on the thread that began the stay, since setns moves the calling thread. Nested stays
// return to the one around them.
NetworkNamespace::Stay::~Stay()
{
    ::setns(own_, CLONE_NEWNET);
    ::close(own_);
}

}
