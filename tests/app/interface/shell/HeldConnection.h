#pragma once

#include "app/interface/shell/InstanceServer.h"
#include "platform/files/FileDescriptor.h"
#include "tests/support/ServiceWaits.h"

#include <QFile>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string_view>

namespace tovrin::interface::testing {

// A client's connection to the instance socket, which says what it is told to; closed with the holder.
class HeldConnection {
public:
    explicit HeldConnection(const QString& path) : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const auto file = QFile::encodeName(path);
        std::strncpy(address.sun_path, file.constData(), sizeof(address.sun_path) - 1);
        connected_ = socket_.get() >= 0 &&
                     ::connect(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }

    bool connected() const { return connected_; }
    bool say(std::string_view text) const
    {
        return ::send(socket_.get(), text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // Whether the byte waiting is the running instance's answer to a request.
    bool answered() const
    {
        char byte;
        return ::recv(socket_.get(), &byte, 1, MSG_DONTWAIT) == 1 && byte == InstanceServer::heardAnswer;
    }
    // Whether the other end has closed it.
    bool closedByServer() const
    {
        char byte;
        return ::recv(socket_.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    platform::files::FileDescriptor socket_;
    bool connected_ = false;
};

// Waits until the application at `socket` answers a second launch, which it listens for after its
// first steps; false when it never does.
inline bool waitForAnswerAt(const QString& socket)
{
    return tovrin::testing::waitForService([&] {
        HeldConnection asking(socket);
        return asking.connected() && asking.say("reopen\n") &&
               tovrin::testing::waitForService([&] { return asking.answered(); });
    });
}

}
