#include "app/interface/shell/SingleInstance.h"

#include "app/interface/shell/InstanceServer.h"
#include "app/interface/shell/InterfaceLogger.h"
#include "platform/files/FileDescriptor.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>

#include <cerrno>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin::interface {

namespace {

using namespace std::chrono_literals;

constexpr int connectLimitMs = 1000;
constexpr auto lockRetry = 20ms;

// An exclusive lock on a file for as long as it lives, waited for at most `wait`. A link in the
// file's place is not followed.
class FileLock {
public:
    FileLock(const QString& path, std::chrono::milliseconds wait)
        : file_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (file_.get() < 0) {
            interfaceLogger().error("Cannot open %{public}s: errno %{public}d; claiming without the lock",
                                    path.toStdString(), errno);
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (::flock(file_.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() >= wait.count()) {
                interfaceLogger().error("Cannot lock %{public}s: errno %{public}d; claiming without the lock",
                                        path.toStdString(), errno);
                return;
            }
            std::this_thread::sleep_for(lockRetry);
        }
    }

private:
    platform::files::FileDescriptor file_;
};

// Whether `path` is a folder (not a link to one) of this user's that nobody else may enter.
bool isPrivateFolder(const std::filesystem::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// Whether nobody but this user (or the system) may add, remove or rename what `path` holds.
bool isUnchangeableByOthers(const std::filesystem::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_uid == ::getuid() || status.st_uid == 0) && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The folders of `path` that are missing, made private, from the outermost in.
void makeMissingFolders(const std::filesystem::path& path)
{
    std::error_code error;
    if (path.empty() || path == path.parent_path() || std::filesystem::exists(path, error) || error)
        return;
    makeMissingFolders(path.parent_path());
    ::mkdir(path.c_str(), S_IRWXU);
}

// What the socket said to a request to reopen; nothing when nobody listens there.
std::optional<SingleInstance::Refusal> askToReopen(const QString& socketPath)
{
    for (int attempt = 0; attempt < SingleInstance::reopenAttempts; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(connectLimitMs)) {
            const auto error = socket.error();
            if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
                return std::nullopt;
            // Somebody listens, too busy to take us in time.
            continue;
        }
        socket.write(InstanceServer::reopenRequest.data(), InstanceServer::reopenRequest.size());
        socket.write("\n");
        socket.flush();
        // Closed unanswered, the request may have been pushed out by other connections before the
        // instance read it: it is asked again.
        if (socket.waitForReadyRead(int(SingleInstance::answerWait.count())) &&
            socket.read(1) == QByteArray(1, InstanceServer::heardAnswer))
            return SingleInstance::Refusal::heard;
    }
    return SingleInstance::Refusal::notHeard;
}

}

std::optional<QString> SingleInstance::defaultSocketPath()
{
    const auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("tovrin.socket"));
    // Not the temporary folder: another user may make any name there first.
    const auto folder = platform::files::cachesDirectory() / "tovrin-instance";
    makeMissingFolders(folder);
    if (!isPrivateFolder(folder) || !isUnchangeableByOthers(folder.parent_path())) {
        interfaceLogger().fault("%{public}s is not a private folder of this user in a folder only this user may "
                                "change, so Tovrin cannot tell whether it runs already, and does not start",
                                folder.string());
        return std::nullopt;
    }
    return QFile::decodeName((folder / "tovrin.socket").c_str());
}

std::expected<std::unique_ptr<SingleInstance>, SingleInstance::Refusal> SingleInstance::claim(
    const std::optional<QString>& socketPath, Timers& timers, std::chrono::milliseconds lockWait)
{
    if (!socketPath)
        return std::unexpected(Refusal::noPrivateFolder);
    FileLock lock(*socketPath + QStringLiteral(".lock"), lockWait);
    if (const auto reopen = askToReopen(*socketPath)) {
        if (*reopen == Refusal::heard)
            interfaceLogger().notice("Tovrin already runs; it shows its panel");
        else
            interfaceLogger().error("Tovrin already runs and did not answer the request to show its panel");
        return std::unexpected(*reopen);
    }
    auto server = InstanceServer::listen(*socketPath, timers);
    if (!server)
        interfaceLogger().error("A second launch will not find this one");
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(server)));
}

SingleInstance::SingleInstance(std::unique_ptr<InstanceServer> server) : server_(std::move(server))
{
    if (server_)
        connect(server_.get(), &InstanceServer::reopenRequested, this, &SingleInstance::reopenRequested);
}

SingleInstance::~SingleInstance() = default;

}
