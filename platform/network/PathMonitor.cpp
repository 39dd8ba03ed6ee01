/*
 * Turns the kernel's route netlink messages into a sequence of network snapshots. One socket hears
 * change broadcasts and a second carries dump requests and their answers, so the two never mix.
 * The watch loop publishes a first dump, then waits for a change, lets the burst die down, dumps
 * again and publishes what differs. On the other side, next() takes the unread path or leaves a
 * consumer that publish() or end() completes. Both sides share State without a lock, so they must
 * run on the same single-threaded executor.
 */
#include "platform/network/PathMonitor.h"

#include "core/Cancellation.h"
#include "core/Clock.h"
#include "core/Task.h"
#include "platform/log/Logger.h"
#include "platform/network/NetlinkMessages.h"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovrin::platform::network {

namespace {

const log::Logger logger("com.tovrin.mac", "Network");

// One change comes as a burst of messages (an address brings its routes along within a few
// tens of milliseconds); it has ended once the network has been quiet this long.
constexpr auto quietWindow = std::chrono::milliseconds(100);

constexpr unsigned changeGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;

// The kernel's route datagrams stay within 32 KiB.
constexpr std::size_t datagramSize = 64 * 1024;

// A route socket that hears `groups`; -1 with errno when none can be had.
int openRouteSocket(unsigned groups)
{
    int socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (socket < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may overwrite errno, and the constructor logs the reason that bind() gave.
        int error = errno;
        ::close(socket);
        errno = error;
        return -1;
    }
    return socket;
}

// Overflow is kept apart from failure because the change socket recovers from it, while a dump
// does not.
enum class Received { datagram, nothing, overflow, failed };

// Ends the watching for good: the free watch() below catches it, logs it and ends the sequence.
class NetlinkFailure : public std::runtime_error {
public:
    explicit NetlinkFailure(const std::string& what) : std::runtime_error(what) {}
};

}

struct PathMonitor::State {
    explicit State(asio::any_io_executor executor) : executor(executor), changes(executor), dumps(executor) {}

    void publish(Path path)
    {
        if (ended)
            return;
        // Without a waiting consumer the path replaces an older unread one: after two changes
        // before next(), only the second is delivered.
        if (consumer)
            consumer.complete(nullptr, std::move(path));
        else
            unread = std::move(path);
    }

    // Both a failure and the destructor come here, with or without a waiting consumer. An unread
    // path stays and can still be fetched.
    void end()
    {
        ended = true;
        consumer.complete(nullptr, std::nullopt);
    }

    // Reads one datagram without waiting; only the kernel's count.
    Received receive(asio::posix::stream_descriptor& socket, std::span<const std::uint8_t>& datagram)
    {
        for (;;) {
            sockaddr_nl sender{};
            iovec part{buffer.data(), buffer.size()};
            msghdr message{};
            message.msg_name = &sender;
            message.msg_namelen = sizeof sender;
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            ssize_t length = ::recvmsg(socket.native_handle(), &message, MSG_DONTWAIT);
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return Received::nothing;
                // The socket's buffer ran over: messages were lost, the network must be read again.
                if (errno == ENOBUFS)
                    return Received::overflow;
                // Turned into text at once, since errno may change before the caller builds its
                // message.
                failure = std::strerror(errno);
                return Received::failed;
            }
            // The kernel sends with port id 0; a datagram from another process is dropped and the
            // next one read.
            if (sender.nl_pid != 0)
                continue;
            // A view into the buffer that both sockets share, so it must be decoded before the
            // next receive().
            datagram = std::span<const std::uint8_t>(buffer.data(), std::size_t(length));
            return Received::datagram;
        }
    }

    // Only waits; the callers then go back to receive(), which may still find nothing.
    asio::awaitable<void> readable(asio::posix::stream_descriptor& socket)
    {
        co_await cancellable(socket.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable));
    }

    // The network now, dumped from the kernel.
    asio::awaitable<Path> dump()
    {
        // Each round starts with an empty path, so nothing from an interrupted round gets into the
        // next.
        for (;;) {
            Path path;
            bool interrupted = false;
            for (std::uint16_t type : {RTM_GETLINK, RTM_GETADDR, RTM_GETROUTE}) {
                auto request = detail::dumpRequest(type, ++sequence);
                if (::send(dumps.native_handle(), request.data(), request.size(), 0) < 0)
                    throw NetlinkFailure(std::string("cannot ask for the network: ") + std::strerror(errno));
                for (bool done = false; !done;) {
                    std::span<const std::uint8_t> bytes;
                    auto received = receive(dumps, bytes);
                    if (received == Received::nothing) {
                        co_await readable(dumps);
                        continue;
                    }
                    // An overflow here has lost part of the answer and ends the watching, whereas
                    // on the change socket it counts as a change.
                    if (received != Received::datagram)
                        throw NetlinkFailure("cannot read the network: " + (received == Received::overflow ? "overflow" : failure));
                    auto datagram = decoder.decode(bytes);
                    // The error is a negative errno, negated for strerror: -13 becomes 13, EACCES.
                    if (datagram.error)
                        throw NetlinkFailure(std::string("the kernel refused to list the network: ") + std::strerror(-*datagram.error));
                    std::ranges::move(datagram.upLinks, std::back_inserter(path.upLinks));
                    std::ranges::move(datagram.addresses, std::back_inserter(path.addresses));
                    std::ranges::move(datagram.defaultRoutes, std::back_inserter(path.defaultRoutes));
                    interrupted = interrupted || datagram.interrupted;
                    done = datagram.done;
                }
            }
            // Tested only once all three answers are read to their end, so no remainder is left on
            // the socket for the next round.
            if (interrupted)
                continue;
            // watch() compares paths element by element, so the same network listed in another
            // order would otherwise look like a change.
            std::ranges::sort(path.upLinks);
            std::ranges::sort(path.addresses);
            std::ranges::sort(path.defaultRoutes);
            co_return path;
        }
    }

    // An overflow also sets `changed`, so callers that wait for a change need to test only that.
    struct Drained {
        bool changed = false;
        bool overflowed = false;
    };

    // Takes in every change message that has arrived, without waiting.
    Drained drainChanges()
    {
        Drained drained;
        // Left only when the socket is empty or a read fails; the breaks below leave just the
        // switch.
        for (;;) {
            std::span<const std::uint8_t> bytes;
            switch (receive(changes, bytes)) {
            case Received::nothing:
                return drained;
            case Received::overflow:
                drained.changed = drained.overflowed = true;
                break;
            case Received::failed:
                throw NetlinkFailure("cannot read the network's changes: " + failure);
            case Received::datagram:
                // What the messages say is not used, since a fresh dump gives the new state; a
                // datagram without a well-formed message is no change.
                if (decoder.decode(bytes).messages > 0)
                    drained.changed = true;
                break;
            }
        }
    }

    asio::awaitable<void> watch()
    {
        // The change socket has been listening since the constructor, so a change during this dump
        // waits there and the first drain finds it.
        auto last = co_await dump();
        publish(last);
        for (;;) {
            auto drained = drainChanges();
            while (!drained.changed) {
                co_await readable(changes);
                drained = drainChanges();
            }
            bool overflowed = drained.overflowed;
            // With messages at 0, 60 and 150 ms, the checks at 100 and 200 ms find some and the
            // one at 300 ms finds none, so the dump starts then.
            do {
                co_await sleepFor(quietWindow);
                drained = drainChanges();
                // Collected over the whole burst, because each drain replaces the previous result.
                overflowed = overflowed || drained.overflowed;
            } while (drained.changed);
            auto current = co_await dump();
            // After an overflow the changes in between are unknown, so the path counts as new.
            if (current != last || overflowed) {
                last = current;
                publish(current);
            }
        }
    }

    asio::any_io_executor executor;
    asio::posix::stream_descriptor changes;
    asio::posix::stream_descriptor dumps;
    // Serves both sockets, so a malformed message is logged once for the two together.
    detail::NetlinkDecoder decoder;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(datagramSize);
    std::uint32_t sequence = 0;
    // Set only when receive() returns `failed`, for the exception that follows.
    std::string failure;
    std::optional<Path> unread;
    bool ended = false;
    HandBack<void(std::exception_ptr, std::optional<Path>)> consumer;
};

namespace {

// Holds the state by value, so it outlives the monitor for as long as this coroutine runs.
// Exceptions other than NetlinkFailure pass on to the task.
asio::awaitable<void> watch(std::shared_ptr<PathMonitor::State> state)
{
    try {
        co_await state->watch();
    } catch (const NetlinkFailure& failure) {
        logger.error("Network changes go unnoticed from now on: %{public}s", failure.what());
        state->end();
    }
}

}

PathMonitor::PathMonitor(asio::any_io_executor executor) : state_(std::make_shared<State>(executor))
{
    // Opened here, in the caller's network namespace, before the first wait.
    int changes = openRouteSocket(changeGroups);
    // Not tried after a first failure, so errno still tells why that one failed.
    int dumps = changes < 0 ? -1 : openRouteSocket(0);
    if (changes < 0 || dumps < 0) {
        logger.error("Network changes go unnoticed: netlink cannot be opened (%{public}s)", std::strerror(errno));
        if (changes >= 0)
            ::close(changes);
        // From here next() returns nothing at once, and `watching_` stays empty, which the
        // destructor allows for.
        state_->end();
        return;
    }
    // The descriptors own the sockets from here on and close them with the state.
    state_->changes.assign(changes);
    state_->dumps.assign(dumps);
    watching_ = std::make_unique<Task<void>>(executor, watch(state_));
}

PathMonitor::~PathMonitor()
{
    // A waiting consumer gets its end of sequence first; after that the task can be cancelled
    // without anyone left waiting on it.
    state_->end();
    if (watching_)
        watching_->cancel();
}

asio::awaitable<std::optional<Path>> PathMonitor::next()
{
    co_await checkCancellation();
    // A copy of its own, because the monitor may be destroyed while this coroutine waits.
    auto state = state_;
    // Looked at before `ended`, so a path published just before the end is still delivered.
    if (state->unread)
        co_return std::exchange(state->unread, std::nullopt);
    if (state->ended)
        co_return std::nullopt;
    if (state->consumer)
        throw std::logic_error("PathMonitor::next() already has a consumer");
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::optional<Path>)>(
        [state](auto handler) {
            state->consumer = HandBack<void(std::exception_ptr, std::optional<Path>)>(std::move(handler), state->executor);
            auto slot = state->consumer.slot();
            if (slot.is_connected())
                slot.assign([weak = std::weak_ptr(state)](asio::cancellation_type) {
                    if (auto alive = weak.lock())
                        alive->consumer.complete(std::make_exception_ptr(CancellationError()), std::nullopt);
                });
        },
        asio::use_awaitable);
}

}
