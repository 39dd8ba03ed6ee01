#include "app/interface/shell/SingleInstance.h"

#include "app/interface/shell/InstanceFolder.h"
#include "app/interface/shell/InstanceServer.h"
#include "app/interface/shell/InterfaceLogger.h"
#include "platform/files/FileLock.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <filesystem>

namespace tovrin::interface {

namespace {

constexpr int connectLimitMs = 1000;

// An exclusive lock on the file at `path` for as long as it lives, waited for at most `wait`;
// nothing, and a log line, when it cannot be had.
std::optional<platform::files::FileLock> claimLock(const QString& path, std::chrono::milliseconds wait)
{
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    try {
        auto lock = platform::files::FileLock::waitFor(file, platform::files::FileLock::Mode::exclusive, wait);
        if (!lock)
            interfaceLogger().error("%{public}s stayed locked; claiming without the lock", path.toStdString());
        return lock;
    } catch (const std::filesystem::filesystem_error& error) {
        interfaceLogger().error("Cannot lock %{public}s: %{public}s; claiming without the lock", path.toStdString(),
                                error.code().message());
        return std::nullopt;
    }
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
    const auto folder = instanceFolder();
    if (!folder)
        return std::nullopt;
    return QFile::decodeName((*folder / "tovrin.socket").c_str());
}

std::expected<std::unique_ptr<SingleInstance>, SingleInstance::Refusal> SingleInstance::claim(
    const std::optional<QString>& socketPath, Timers& timers, std::chrono::milliseconds lockWait)
{
    if (!socketPath)
        return std::unexpected(Refusal::noPrivateFolder);
    const auto lock = claimLock(*socketPath + QStringLiteral(".lock"), lockWait);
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
