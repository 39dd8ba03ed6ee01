#include "tests/support/SimulatedDevice.h"

#include "core/Asio.h"
#include "core/Json.h"
#include "platform/http/LoopbackRoutes.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <mutex>
#include <thread>

// The TLS part of Asio is compiled here, its only user.
#include <boost/asio/ssl/impl/src.hpp>

namespace tovrin::testing {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Changes ASCII letters only, whatever the locale, which is enough for header names.
std::string lowercase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

}

DeviceReply DeviceReply::result(const std::string& dataJSON)
{
    DeviceReply reply;
    // `dataJSON` is inserted as it stands and so must be valid JSON: "true" gives
    // {"result":{"data":true}}, while a string has to bring its own quotes.
    reply.body = R"({"result":{"data":)" + dataJSON + "}}";
    return reply;
}

DeviceReply DeviceReply::error(int status, const std::string& message)
{
    DeviceReply reply;
    reply.status = status;
    // Built through Json, unlike result(), so that quotes in the message are escaped.
    reply.body = json::Json{{"error", {{"message", message}}}}.dump();
    return reply;
}

// Shared by all copies of a gate, so opening the test's copy releases the replies waiting on the
// server's copy.
struct ReplyGate::State {
    mutable std::mutex mutex;
    bool open = false;
    std::size_t nextTicket = 0;
    std::map<std::size_t, std::function<void()>> waiting;
};

ReplyGate::ReplyGate() : state_(std::make_shared<State>()) {}

// A gate stays open for good. The wakes run under the lock, so a wake must not call back into the
// gate; in return, once forget() has returned, its wake is neither running nor still to come.
void ReplyGate::open() const
{
    std::lock_guard lock(state_->mutex);
    state_->open = true;
    for (auto& [ticket, wake] : state_->waiting)
        wake();
    state_->waiting.clear();
}

std::size_t ReplyGate::held() const
{
    std::lock_guard lock(state_->mutex);
    return state_->waiting.size();
}

std::optional<std::size_t> ReplyGate::notifyWhenOpen(std::function<void()> wake) const
{
    // The check and the registration share one lock; otherwise open() could come between them and
    // the wake would never be called. Without a ticket the gate is already open and `wake` is
    // dropped.
    std::lock_guard lock(state_->mutex);
    if (state_->open)
        return std::nullopt;
    const auto ticket = state_->nextTicket++;
    state_->waiting.emplace(ticket, std::move(wake));
    return ticket;
}

void ReplyGate::forget(std::size_t ticket) const
{
    std::lock_guard lock(state_->mutex);
    // Does nothing for a ticket that open() has already cleared.
    state_->waiting.erase(ticket);
}

std::optional<std::string> ReceivedRequest::header(const std::string& name) const
{
    // Names match in any case, and of a repeated header the first value counts.
    for (const auto& [field, value] : headers)
        if (lowercase(field) == lowercase(name))
            return value;
    return std::nullopt;
}

class SimulatedDevice::Server {
public:
    // Both ports are bound and listening before the constructor returns, so a client can connect
    // at once. A port that is taken makes it throw. The thread starts last, when the certificate
    // is loaded and both accept loops are queued.
    Server(const TestCertificateAuthority::Leaf& leaf, int httpsPort, int httpPort)
        : tls_(asio::ssl::context::tls_server),
          secureAcceptor_(context_, {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(httpsPort)}),
          plainAcceptor_(context_, {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(httpPort)})
    {
        tls_.use_certificate_chain(asio::buffer(leaf.certificatePEM));
        tls_.use_private_key(asio::buffer(leaf.privateKeyPEM), asio::ssl::context::pem);
        asio::co_spawn(context_, accept(secureAcceptor_, true), asio::detached);
        asio::co_spawn(context_, accept(plainAcceptor_, false), asio::detached);
        thread_ = std::thread([this] { context_.run(); });
    }

    ~Server()
    {
        // The accept loops never finish, so stop() is what makes run() return, leaving held and
        // stalled replies where they are. The join must come before the members that the thread
        // uses are destroyed.
        work_.reset();
        context_.stop();
        thread_.join();
    }

    int port(bool secure) const { return (secure ? secureAcceptor_ : plainAcceptor_).local_endpoint().port(); }

    void setHandler(const std::string& path, Handler handler)
    {
        std::lock_guard lock(mutex_);
        handlers_[path] = std::move(handler);
    }

    void setGate(const std::string& path, ReplyGate gate)
    {
        std::lock_guard lock(mutex_);
        // Replaces an earlier gate for the path. A reply already waiting keeps its own copy of the
        // old one and still needs that one opened.
        gates_.insert_or_assign(path, std::move(gate));
    }

    std::vector<ReceivedRequest> received() const
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

    std::size_t connections() const { return connections_; }
    std::size_t handshakes() const { return handshakes_; }

private:
    asio::awaitable<void> accept(tcp::acceptor& acceptor, bool secure)
    {
        for (;;) {
            tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
            // Both ports share this count, which starts at 1 and includes connections whose
            // handshake fails later.
            const std::size_t number = ++connections_;
            // Each connection runs in its own coroutine, so a slow handshake or a held reply does
            // not keep others from being accepted.
            if (secure)
                asio::co_spawn(context_, serveSecure(std::move(socket), number), asio::detached);
            else
                asio::co_spawn(context_, serve(beast::tcp_stream(std::move(socket)), number, false), asio::detached);
        }
    }

    asio::awaitable<void> serveSecure(tcp::socket socket, std::size_t number)
    {
        beast::ssl_stream<beast::tcp_stream> stream(beast::tcp_stream(std::move(socket)), tls_);
        try {
            co_await stream.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        } catch (const std::exception&) {
            // A failed handshake only ends this connection, which then counts in connections() but
            // not in handshakes().
            co_return;
        }
        ++handshakes_;
        co_await serve(std::move(stream), number, true);
    }

    template <typename Stream>
    asio::awaitable<void> serve(Stream stream, std::size_t number, bool secure)
    {
        // Kept across requests, because a read may already take in the first bytes of the next
        // one.
        beast::flat_buffer buffer;
        try {
            for (;;) {
                bhttp::request<bhttp::string_body> request;
                // Throws when the client closes the connection, which is the usual way out of this
                // loop.
                co_await bhttp::async_read(stream, buffer, request, asio::use_awaitable);
                ReceivedRequest received{std::string(request.method_string()), std::string(request.target()), {},
                                         request.body(), secure, number};
                for (const auto& field : request)
                    received.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
                // The handler runs before the gate is waited for. While a reply is held, its
                // request already shows in received(), and what the handler changed or chose is
                // settled.
                DeviceReply reply = answer(received);
                if (auto gate = gateFor(received))
                    co_await waitFor(*gate);
                // Returning destroys the stream and closes the socket without a single byte of
                // response.
                if (reply.dropConnection)
                    co_return;
                if (reply.stall) {
                    co_await stallForever();
                    co_return;
                }
                bhttp::response<bhttp::string_body> response{bhttp::status(reply.status), request.version()};
                for (const auto& [field, value] : reply.headers)
                    response.set(field, value);
                // Only a default: a type set by the reply's own headers stays.
                if (!response.count(bhttp::field::content_type))
                    response.set(bhttp::field::content_type, "application/json");
                response.keep_alive(request.keep_alive());
                // Sends the headers with the announced length and then no body. With 500
                // announced, the client waits for 500 bytes that do not come.
                if (reply.announcedLength) {
                    response.content_length(*reply.announcedLength);
                    bhttp::response_serializer<bhttp::string_body> serializer(response);
                    co_await bhttp::async_write_header(stream, serializer, asio::use_awaitable);
                    co_await stallForever();
                    co_return;
                }
                // A reply with pieces ignores `body`; writePieces() sends the headers and all the
                // data itself.
                if (!reply.pieces.empty()) {
                    co_await writePieces(stream, response, reply);
                    if (!response.keep_alive())
                        co_return;
                    continue;
                }
                response.body() = reply.body;
                // prepare_payload() sets Content-Length from the body's size, while a chunked
                // reply carries no length.
                if (reply.framing == DeviceReply::Framing::chunked)
                    response.chunked(true);
                else
                    response.prepare_payload();
                co_await bhttp::async_write(stream, response, asio::use_awaitable);
                if (!response.keep_alive())
                    co_return;
            }
        } catch (const std::exception&) {
            // The client went away.
        }
    }

    template <typename Stream>
    asio::awaitable<void> writePieces(Stream& stream, bhttp::response<bhttp::string_body>& response,
                                      const DeviceReply& reply)
    {
        const bool chunked = reply.framing == DeviceReply::Framing::chunked;
        // The length goes out with the headers, before a piece is released, so it is summed first:
        // pieces of 3 and 5 bytes announce 8.
        std::uint64_t length = 0;
        for (const auto& piece : reply.pieces)
            length += piece.bytes.size();
        if (chunked)
            response.chunked(true);
        else
            response.content_length(length);
        bhttp::response_serializer<bhttp::string_body> serializer(response);
        // Only the headers pass through the serializer. The pieces are written straight to the
        // stream, so the chunk framing has to be added by hand below.
        co_await bhttp::async_write_header(stream, serializer, asio::use_awaitable);
        for (const auto& piece : reply.pieces) {
            // The client already has the headers and the earlier pieces while this one is held. A
            // gate that is open does not delay it.
            co_await waitFor(piece.gate);
            if (chunked)
                co_await asio::async_write(stream, bhttp::make_chunk(asio::buffer(piece.bytes)), asio::use_awaitable);
            else
                co_await asio::async_write(stream, asio::buffer(piece.bytes), asio::use_awaitable);
        }
        // The closing chunk marks the end of the body; without it the client would go on waiting
        // for more.
        if (chunked)
            co_await asio::async_write(stream, bhttp::make_chunk_last(), asio::use_awaitable);
    }

    std::optional<ReplyGate> gateFor(const ReceivedRequest& request) const
    {
        std::lock_guard lock(mutex_);
        // The query does not count: "/trpc/user.logout?x=1" looks up "/trpc/user.logout". Without
        // a '?', find() gives npos and substr() keeps the whole target.
        auto found = gates_.find(request.target.substr(0, request.target.find('?')));
        if (found == gates_.end())
            return std::nullopt;
        return found->second;
    }

    asio::awaitable<void> waitFor(const ReplyGate& gate)
    {
        // Used as an event and not as a clock: it never runs out, and cancelling it ends the wait.
        // The cancel is posted to the context, whose only thread is running this coroutine, so it
        // cannot happen before async_wait() has begun, even if the gate opens right after the
        // registration.
        asio::steady_timer opened(context_, asio::steady_timer::time_point::max());
        // The wake runs on the test's thread; the timer belongs to this device's.
        const auto ticket =
            gate.notifyWhenOpen([&opened] { asio::post(opened.get_executor(), [&opened] { opened.cancel(); }); });
        if (!ticket)
            co_return;
        // Takes the wake back however the coroutine ends, also when its frame is destroyed while
        // waiting. It is declared after the timer and so destroyed before it, which keeps the gate
        // from calling a wake that refers to a dead timer.
        struct Forget {
            const ReplyGate& gate;
            std::size_t ticket;
            ~Forget() { gate.forget(ticket); }
        } forget{gate, *ticket};
        // The cancelled wait reports an error. Thrown, it would reach the catch in serve() and end
        // the connection instead of sending the reply.
        boost::system::error_code ignored;
        co_await opened.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }

    asio::awaitable<void> stallForever()
    {
        // Nothing cancels this timer, so the connection stays open until the server is destroyed,
        // even if the client leaves.
        asio::steady_timer never(context_, asio::steady_timer::time_point::max());
        co_await never.async_wait(asio::use_awaitable);
    }

    DeviceReply answer(const ReceivedRequest& request)
    {
        std::string path = request.target.substr(0, request.target.find('?'));
        // Copied under the lock but called without it, so that a handler may itself register
        // handlers or read received() without a deadlock.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the lookup, so requests that end in a 404 show up too.
            received_.push_back(request);
            auto found = handlers_.find(path);
            if (found != handlers_.end())
                handler = found->second;
        }
        if (!handler)
            return DeviceReply::error(404, "No procedure at " + path);
        return handler(request);
    }

    // Declared first, and so destroyed last, because the acceptors are built on it.
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
    asio::ssl::context tls_;
    tcp::acceptor secureAcceptor_;
    tcp::acceptor plainAcceptor_;
    // Guards the handlers, gates and received requests. The two counters are atomic and read
    // without it.
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, ReplyGate> gates_;
    std::vector<ReceivedRequest> received_;
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> handshakes_{0};
    std::thread thread_;
};

SimulatedDevice::SimulatedDevice() : SimulatedDevice(Options{}) {}

// Devices given the same authority have certificates from one issuer; without one, each device
// makes its own.
SimulatedDevice::SimulatedDevice(Options options)
    : authority_(options.authority ? options.authority : std::make_shared<const TestCertificateAuthority>())
{
    server_ = std::make_unique<Server>(authority_->issue({.names = options.names}), options.httpsPort, options.httpPort);
    // Read back from the sockets, because asking for port 0 lets the system choose a free one.
    httpsPort_ = server_->port(true);
    httpPort_ = server_->port(false);
}

SimulatedDevice::~SimulatedDevice() = default;

void SimulatedDevice::serveAs(const std::string& host) const
{
    // Maps the standard ports of `host` to the ports this device really listens on, so it can be
    // addressed by name without a port.
    platform::http::testing::routeToLoopback(host, 443, httpsPort_);
    platform::http::testing::routeToLoopback(host, 80, httpPort_);
}

void SimulatedDevice::onProcedure(const std::string& procedure, Handler handler)
{
    onPath("/trpc/" + procedure, std::move(handler));
}

void SimulatedDevice::onPath(const std::string& path, Handler handler)
{
    server_->setHandler(path, std::move(handler));
}

void SimulatedDevice::replyTo(const std::string& procedure, std::vector<DeviceReply> replies)
{
    // Shared, because the server copies the handler for each request and all copies must advance
    // the same queue; a mutex could not be copied anyway.
    auto queue = std::make_shared<std::pair<std::mutex, std::vector<DeviceReply>>>();
    queue->second = std::move(replies);
    onProcedure(procedure, [queue](const ReceivedRequest&) {
        std::lock_guard lock(queue->first);
        // `replies` must not be empty. The last reply is never removed and repeats: A and B give
        // A, B, B, B.
        DeviceReply next = queue->second.front();
        if (queue->second.size() > 1)
            queue->second.erase(queue->second.begin());
        return next;
    });
}

void SimulatedDevice::holdReplies(const std::string& procedure, ReplyGate gate)
{
    // Needs the same path prefix as onProcedure(), as gates and handlers are looked up by path. A
    // procedure without a handler has its 404 held too.
    server_->setGate("/trpc/" + procedure, std::move(gate));
}

std::vector<ReceivedRequest> SimulatedDevice::received() const
{
    return server_->received();
}

std::size_t SimulatedDevice::connections() const
{
    return server_->connections();
}

std::size_t SimulatedDevice::tlsHandshakes() const
{
    return server_->handshakes();
}

}
