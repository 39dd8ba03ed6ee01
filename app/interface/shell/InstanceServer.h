#pragma once

#include "app/interface/bridge/Timers.h"
#include "platform/files/FileDescriptor.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QLocalSocket;
class QSocketNotifier;

namespace tovrin::interface {

// The running instance's end of the instance socket, where later launches ask for the panel. A
// connection has a moment to say what it wants and few are open at once, so idle ones cannot use
// up the process's descriptors; when descriptors run out anyway, it stops taking connections for
// a while and keeps the socket, so the next launch still finds this instance. Each request is
// answered once it has been acted on, so that a launch knows it was heard.
class InstanceServer final : public QObject {
    Q_OBJECT

public:
    // The one request: show the panel.
    static constexpr QByteArrayView reopenRequest = "reopen";
    // The answer to a request, written once the panel was asked for.
    static constexpr char heardAnswer = '\x06';
    static constexpr std::chrono::milliseconds requestTimeLimit{2000};
    // A new one closes the oldest that has sent nothing yet, else the oldest.
    static constexpr std::size_t connectionLimit = 16;
    static constexpr std::chrono::milliseconds acceptPause{1000};

    // Listens at `path`, for this user only; a socket file left there is replaced. A path that
    // begins with '@' names a socket in the abstract namespace instead, which leaves no file.
    // Null when it cannot; why is logged.
    static std::unique_ptr<InstanceServer> listen(const QString& path, Timers& timers);
    ~InstanceServer() override;

signals:
    void reopenRequested();

private:
    struct Connection {
        std::uint64_t id;
        QLocalSocket* socket;
        std::unique_ptr<Timers::Timer> deadline;
        bool spoke = false;
    };

    InstanceServer(int descriptor, Timers& timers);
    void acceptPending();
    void adopt(int descriptor);
    // Makes room for one more connection.
    void dropOneForANewOne();
    void read(std::uint64_t id, QLocalSocket* socket, bool ended);
    // Whether the text is a request of ours; false once the connection was dropped for it.
    bool handle(std::uint64_t id, QLocalSocket* socket, QByteArray request);
    void drop(std::uint64_t id);

    platform::files::FileDescriptor listening_;
    Timers& timers_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<Timers::Timer> resume_;
    std::vector<Connection> connections_;  // oldest first
    std::uint64_t lastId_ = 0;
};

}
