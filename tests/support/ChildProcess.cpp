/*
 * Starts programs with fork and exec and keeps each one's pid reserved until it is reaped. The
 * constructor returns once the exec has succeeded or failed, start() and run() add a log file and
 * a time limit, and wait() looks at the exit status without reaping. Reaping is left to stop(),
 * which the destructor and move assignment call too. The set of owned pids is shared by all
 * objects and guarded by a mutex.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

extern char** environ;

namespace tovrin::testing {

namespace {

// The program's path: as given when it holds a slash, else the first match in PATH.
std::string executable(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::string_view directories = path ? path : "/usr/bin:/bin";
    while (!directories.empty()) {
        // The last entry has no colon; substr then takes all that is left, and the loop ends after
        // it.
        auto colon = directories.find(':');
        std::string candidate = std::string(directories.substr(0, colon)) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        directories = colon == std::string_view::npos ? std::string_view() : directories.substr(colon + 1);
    }
    return {};
}

// Waits until the child has ended or the limit has passed; its exit status once it has ended.
// The child is left to be reaped.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    // A pidfd becomes readable when its process ends, which lets poll() wait with a limit. If none
    // can be opened, the status is checked once without waiting.
    int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd ready{pidfd, POLLIN, 0};
        ::poll(&ready, 1, int(limit.count()));
        ::close(pidfd);
    }
    // WNOWAIT leaves the child unreaped. With WNOHANG, waitid also returns 0 for a child that is
    // still running, and then `si_pid` stays 0, hence the second check.
    siginfo_t ended{};
    if (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != pid)
        return std::nullopt;
    // As in a shell: exit code 3 gives 3, and death by SIGTERM (15) gives 143.
    return ended.si_code == CLD_EXITED ? ended.si_status : 128 + ended.si_status;
}

// The programs ChildProcess objects own, ended or not, until they are reaped.
std::mutex ownedMutex;
std::set<pid_t> owned;

void own(pid_t pid)
{
    std::lock_guard lock(ownedMutex);
    owned.insert(pid);
}

void disown(pid_t pid)
{
    std::lock_guard lock(ownedMutex);
    owned.erase(pid);
}

// Adds `line` to a log, for whoever reads it after a failure.
void appendLine(const std::filesystem::path& logFile, const std::string& line)
{
    std::ofstream(logFile, std::ios::app) << line << "\n";
}

}

ChildProcess::ChildProcess(const Options& options)
{
    // Everything that allocates is done before the fork: in the child, a lock held by another
    // thread of this process would stay locked for good. In the map, values from `options` replace
    // inherited ones of the same name.
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable(*entry);
        auto equals = variable.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(std::string(variable.substr(0, equals)), std::string(variable.substr(equals + 1)));
    }
    for (const auto& [name, value] : options.environment)
        environment[name] = value;
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);

    std::vector<char*> argv;
    for (const auto& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // These point into `variables`, which must not change from here until the exec.
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    // `arguments` must not be empty. A program that is not found ends here, before any fork.
    auto program = executable(options.arguments[0]);
    if (program.empty()) {
        failure_ = options.arguments[0] + " is not installed";
        return;
    }
    // Reports a failed exec to the parent; closed by a successful one.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        failure_ = "cannot create a pipe";
        return;
    }
    // Read before the fork so that the child can compare. If the parent dies before prctl takes
    // effect, no signal will come; the changed parent pid reveals that and the child leaves.
    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. The child ends with this process even when
        // the test crashes, so no service outlives its test.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
        ::setpgid(0, 0);
        int input = options.standardInput >= 0 ? options.standardInput : ::open("/dev/null", O_RDONLY);
        int output = options.standardOutput >= 0 ? options.standardOutput : ::open("/dev/null", O_WRONLY);
        ::dup2(input, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        // Saved first, since write() may change errno.
        int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        failure_ = std::string("cannot fork: ") + std::strerror(errno);
        return;
    }
    // Blocks until the child's exec succeeds, which closes the pipe and gives 0 bytes, or fails,
    // which gives a whole int. On success the child has therefore also made its process group, so
    // stop() can signal the group straight away.
    int error = 0;
    if (::read(report[0], &error, sizeof error) == sizeof error) {
        ::waitpid(pid, nullptr, 0);
        failure_ = options.arguments[0] + " cannot be started: " + std::strerror(error);
    } else {
        pid_ = pid;
        own(pid);
    }
    ::close(report[0]);
}

std::optional<ChildProcess> ChildProcess::start(const std::vector<std::string>& arguments,
                                                const std::filesystem::path& logFile,
                                                const std::map<std::string, std::string>& environment)
{
    // Appending lets several programs share one log without overwriting each other. If the log
    // cannot be opened, -1 sends the output to /dev/null.
    int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ChildProcess process(
        Options{.arguments = arguments, .environment = environment, .standardInput = -1, .standardOutput = log});
    if (log >= 0)
        ::close(log);
    if (!process.running()) {
        appendLine(logFile, process.failure());
        return std::nullopt;
    }
    return process;
}

std::optional<int> ChildProcess::run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                                     std::chrono::milliseconds limit,
                                     const std::map<std::string, std::string>& environment)
{
    auto process = start(arguments, logFile, environment);
    if (!process)
        return std::nullopt;
    auto status = process->wait(limit);
    if (!status) {
        // Stopped before the note is written, so that the note follows the program's last output.
        process->stop();
        appendLine(logFile, arguments[0] + " did not end " + within(limit) + " and was stopped");
    }
    return status;
}

// The source is left with pid -1, so its destructor does not stop the program that has moved here.
// The owned set goes by pid and needs no change.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitStatus_(std::exchange(other.exitStatus_, std::nullopt)),
      failure_(std::move(other.failure_))
{
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept
{
    if (this != &other) {
        // The program held so far is ended first, which can block for stop()'s default limit.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        exitStatus_ = std::exchange(other.exitStatus_, std::nullopt);
        failure_ = std::move(other.failure_);
    }
    return *this;
}

ChildProcess::~ChildProcess()
{
    stop();
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return std::nullopt;
    // A status once seen is kept. After a timeout it stays empty, so a later call looks again; a
    // limit of 0 just checks.
    if (!exitStatus_)
        exitStatus_ = waitForExit(pid_, limit);
    return exitStatus_;
}

void ChildProcess::stop(std::chrono::milliseconds limit)
{
    if (pid_ <= 0)
        return;
    // Skipped when wait() has already seen the end; the group still gets SIGKILL below.
    if (!exitStatus_) {
        ::kill(-pid_, SIGTERM);
        waitForExit(pid_, limit);
    }
    // What the program started and left behind, or what did not end in time; its group stays
    // named for it until it is reaped.
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    disown(pid_);
    // The pid may now be given to another process, so a second stop() must find nothing to signal.
    pid_ = -1;
    exitStatus_.reset();
}

bool ChildProcess::owns(pid_t pid)
{
    std::lock_guard lock(ownedMutex);
    return owned.contains(pid);
}

bool programExists(const std::string& program)
{
    return !executable(program).empty();
}

std::optional<std::string> missingProgram(const std::vector<std::string>& programs)
{
    // Reports the first missing program in list order, not all of them.
    for (const auto& program : programs)
        if (!programExists(program))
            return program + " is not installed (scripts/install-deps installs it)";
    return std::nullopt;
}

}
