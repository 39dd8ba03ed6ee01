#include "app/interface/shell/InstanceServer.h"

#include "app/interface/shell/InterfaceLogger.h"
#include "platform/files/LocalSocketAddress.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin::interface {

namespace {

// A request is one short line; anything longer is not ours.
constexpr qint64 requestLimit = 64;
constexpr int backlog = 16;

}

std::unique_ptr<InstanceServer> InstanceServer::listen(const QString& path, Timers& timers)
{
    const QByteArray file = QFile::encodeName(path);
    const auto address = platform::files::LocalSocketAddress::of(std::string_view(file.constData(), std::size_t(file.size())));
    if (!address) {
        interfaceLogger().error("The instance socket's path is too long: %{public}s", path.toStdString());
        return nullptr;
    }
    platform::files::FileDescriptor listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Nobody answered there: whatever socket file is left belongs to an instance that has ended.
    // An abstract name has no file, and nobody else can bind it while it is bound.
    if (!address->isAbstract())
        ::unlink(file.constData());
    if (listening.get() < 0 || ::bind(listening.get(), address->get(), address->length) != 0 ||
        (!address->isAbstract() && ::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0) ||
        ::listen(listening.get(), backlog) != 0) {
        interfaceLogger().error("Cannot listen on %{public}s: errno %{public}d", path.toStdString(), errno);
        return nullptr;
    }
    return std::unique_ptr<InstanceServer>(new InstanceServer(listening.release(), timers));
}

InstanceServer::InstanceServer(int descriptor, Timers& timers)
    : listening_(descriptor), timers_(timers),
      notifier_(std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read))
{
    connect(notifier_.get(), &QSocketNotifier::activated, this, &InstanceServer::acceptPending);
}

InstanceServer::~InstanceServer() = default;

void InstanceServer::acceptPending()
{
    for (;;) {
        const int accepted = ::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
            adopt(accepted);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors, most likely: the waiting connection would wake us at once again.
        // Pausing keeps the socket, where giving it up would let the next launch start another
        // instance.
        interfaceLogger().error("Cannot accept on the instance socket: errno %{public}d; trying again shortly", errno);
        notifier_->setEnabled(false);
        resume_ = timers_.singleShot(acceptPause, [this] {
            notifier_->setEnabled(true);
            acceptPending();
        });
        return;
    }
}

void InstanceServer::adopt(int descriptor)
{
    if (connections_.size() >= connectionLimit)
        dropOneForANewOne();
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    const auto id = ++lastId_;
    connections_.push_back({id, socket, timers_.singleShot(requestTimeLimit, [this, id] { drop(id); })});
    connect(socket, &QLocalSocket::readyRead, this, [this, id, socket] { read(id, socket, false); });
    connect(socket, &QLocalSocket::disconnected, this, [this, id, socket] { read(id, socket, true); });
}

void InstanceServer::dropOneForANewOne()
{
    // One that has sent a request is a launch waiting for its answer; one that has sent nothing
    // may never send anything. Sent counts what waits unread too: a flood of connections is taken
    // before any of them is read.
    const auto hasSpoken = [](const Connection& connection) {
        char byte;
        return connection.spoke || connection.socket->bytesAvailable() > 0 ||
               ::recv(int(connection.socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
    };
    const auto idle = std::ranges::find_if_not(connections_, hasSpoken);
    drop(idle != connections_.end() ? idle->id : connections_.front().id);
}

void InstanceServer::read(std::uint64_t id, QLocalSocket* socket, bool ended)
{
    if (socket->bytesAvailable() > 0)
        if (const auto found = std::ranges::find(connections_, id, &Connection::id); found != connections_.end())
            found->spoke = true;
    while (socket->canReadLine()) {
        if (!handle(id, socket, socket->readLine(requestLimit)))
            return;
    }
    if (socket->bytesAvailable() > requestLimit && !handle(id, socket, socket->read(requestLimit + 1)))
        return;
    if (ended) {
        handle(id, socket, socket->readAll());
        drop(id);
    }
}

bool InstanceServer::handle(std::uint64_t id, QLocalSocket* socket, QByteArray request)
{
    request = request.trimmed();
    if (request.isEmpty())
        return true;
    if (request == reopenRequest) {
        Q_EMIT reopenRequested();
        socket->write(&heardAnswer, 1);
        socket->flush();
        return true;
    }
    interfaceLogger().error("Ignored a request of %{public}ld bytes on the instance socket", qint64(request.size()));
    drop(id);
    return false;
}

void InstanceServer::drop(std::uint64_t id)
{
    const auto found = std::ranges::find(connections_, id, &Connection::id);
    if (found == connections_.end())
        return;
    auto* socket = found->socket;
    connections_.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

}
