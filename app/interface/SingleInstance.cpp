/*
 * Lets the first launch listen on a per-user local socket and turns a later launch into a short
 * message to it. Claiming takes a file lock, tries to reach a running instance and, when nobody
 * answers, clears the old socket and starts listening. From then on the event loop delivers
 * connections, whose lines are compared with the one known request and passed on as a signal.
 */
#include "app/interface/SingleInstance.h"

#include "app/interface/InterfaceLogger.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tovrin::interface {

namespace {

constexpr QByteArrayView reopenRequest = "reopen";
// A request is one short line; anything longer is not ours.
constexpr qint64 requestLimit = 64;
constexpr int connectLimitMs = 1000;

// An exclusive lock on a file for as long as it lives; waits while another process holds it.
class FileLock {
public:
    explicit FileLock(const QString& path)
        : descriptor_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        // A failed open or lock is only logged; the launch then goes on without waiting for
        // others.
        if (descriptor_ < 0 || ::flock(descriptor_, LOCK_EX) != 0)
            interfaceLogger().error("Cannot lock %{public}s: errno %{public}d", path.toStdString(), errno);
    }
    ~FileLock()
    {
        // The lock belongs to the open file, so closing it releases the lock. The lock file itself
        // stays on disk.
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int descriptor_;
};

// Blocks for up to connectLimitMs in each wait, as no event loop drives the socket here. The
// answer rests on the connection alone: once it stands, the result is true whatever becomes of the
// write.
bool askToReopen(const QString& socketPath)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(connectLimitMs))
        return false;
    socket.write(reopenRequest.data(), reopenRequest.size());
    socket.write("\n");
    // write() only queues the bytes, so they must be waited for before the socket is closed and
    // destroyed.
    socket.waitForBytesWritten(connectLimitMs);
    socket.disconnectFromServer();
    return true;
}

}

QString SingleInstance::defaultSocketPath()
{
    // The runtime folder already belongs to one user; the temporary folder is shared, so the user
    // id goes into the name, as in "tovrin-1000.socket" for id 1000. An empty variable counts as
    // unset.
    const auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QDir::temp().filePath(QStringLiteral("tovrin-%1.socket").arg(::getuid()));
    return QDir(runtime).filePath(QStringLiteral("tovrin.socket"));
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& socketPath)
{
    FileLock lock(socketPath + QStringLiteral(".lock"));
    if (askToReopen(socketPath)) {
        interfaceLogger().notice("Tovrin already runs; asked it to show its panel");
        return nullptr;
    }
    // Nobody answers: whatever socket file is left belongs to an instance that has ended.
    QLocalServer::removeServer(socketPath);
    auto server = std::make_unique<QLocalServer>();
    // The option is applied by listen(), so it has to be set first.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath))
        interfaceLogger().error("Cannot listen on %{public}s: %{public}s; a second launch will not find this one",
                                socketPath.toStdString(), server->errorString().toStdString());
    // An instance is returned even when listening failed, because null tells the caller that
    // another one runs. The constructor is private, which rules out make_unique.
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(server)));
}

SingleInstance::SingleInstance(std::unique_ptr<QLocalServer> server) : server_(std::move(server))
{
    // A client that connected since listen() is not missed: the signal comes from the event loop,
    // which has not run in between.
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::readRequests);
}

// Defined here because the header only declares QLocalServer, and deleting it needs the full type.
SingleInstance::~SingleInstance() = default;

void SingleInstance::readRequests()
{
    // One signal may stand for several waiting connections, so they are taken until none is left.
    while (auto* connection = server_->nextPendingConnection()) {
        // Returns false once it has aborted the connection, which tells the reading loop to stop.
        // Blank input is accepted quietly, since the final read on disconnect is often empty.
        const auto handle = [this, connection](QByteArray request) {
            request = request.trimmed();
            if (request.isEmpty())
                return true;
            if (request == reopenRequest) {
                Q_EMIT reopenRequested();
                return true;
            }
            interfaceLogger().error("Ignored a request of %{public}ld bytes on the instance socket",
                                    qint64(request.size()));
            connection->abort();
            return false;
        };
        connect(connection, &QLocalSocket::readyRead, this, [connection, handle] {
            // "reopen\n" is read as one line and trimmed to "reopen". A line without its newline
            // stays buffered until the rest comes or the peer disconnects.
            while (connection->canReadLine()) {
                if (!handle(connection->readLine(requestLimit)))
                    return;
            }
            // Keeps a peer that sends no newline from filling the buffer: at 65 bytes the input is
            // handed over as a bad request and the connection is aborted.
            if (connection->bytesAvailable() > requestLimit)
                handle(connection->read(requestLimit + 1));
        });
        connect(connection, &QLocalSocket::disconnected, this, [connection, handle] {
            // Picks up a last request that came without a newline. The socket is emitting this
            // signal, so it is deleted later, not here.
            handle(connection->readAll());
            connection->deleteLater();
        });
    }
}

}
