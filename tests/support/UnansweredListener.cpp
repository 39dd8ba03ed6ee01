/*
 * Binds a loopback port, fills its accept queue with a connection that is never accepted, and can
 * route a host's HTTP and HTTPS ports to it.
 */
#include "tests/support/UnansweredListener.h"

#include "platform/http/LoopbackRoutes.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tovrin::testing {

UnansweredListener::UnansweredListener()
    : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), filling_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // The port stays 0, so the kernel picks a free one at bind; getsockname then writes it back
    // into this struct, where connect and port_ need it.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* named = reinterpret_cast<sockaddr*>(&address);
    // A backlog of 0 holds one connection, which the filling one takes.
    if (::bind(listener_, named, length) != 0 || ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, named, &length) != 0 || ::connect(filling_, named, length) != 0)
        ADD_FAILURE() << "no listener to leave unanswered";
    port_ = ntohs(address.sin_port);
}

UnansweredListener::~UnansweredListener()
{
    ::close(filling_);
    ::close(listener_);
}

void UnansweredListener::serveAs(const std::string& host) const
{
    platform::http::testing::routeToLoopback(host, 443, port_);
    platform::http::testing::routeToLoopback(host, 80, port_);
}

}
