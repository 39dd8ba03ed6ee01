#pragma once

#include "tests/support/TestCertificateAuthority.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovrin::testing {

// Holds back the replies of the procedures it is set on, or a piece of a body, until the test
// opens it; the device answers other requests meanwhile. Copies share one gate; open it while
// the device lives.
class ReplyGate {
public:
    ReplyGate();

    // Sends every held reply, and every later one at once.
    void open() const;
    // How many replies wait now.
    std::size_t held() const;

    // For the device: calls `wake` once, when the gate opens, unless forget(ticket) came first.
    // Nothing when it is open already.
    std::optional<std::size_t> notifyWhenOpen(std::function<void()> wake) const;
    void forget(std::size_t ticket) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// What the simulated device answers to one request.
struct DeviceReply {
    enum class Framing { contentLength, chunked };

    // A 200 reply whose envelope carries `data` as its result.
    static DeviceReply result(const std::string& dataJSON);
    // A reply whose envelope carries an error message.
    static DeviceReply error(int status, const std::string& message);

    int status = 200;
    std::string body = R"({"result":{}})";
    std::vector<std::pair<std::string, std::string>> headers;
    // Real devices answer chunked, without a Content-Length.
    Framing framing = Framing::chunked;
    // A body sent in these pieces instead of `body`, each once its gate is open: with a
    // Content-Length of their sum, or as a chunk each.
    struct Piece {
        std::string bytes;
        ReplyGate gate;
    };
    std::vector<Piece> pieces;
    // Sends only a head announcing this Content-Length, then never the body.
    std::optional<std::uint64_t> announcedLength;
    // Never answers; the connection stays open until the device stops.
    bool stall = false;
    // Closes the connection without answering.
    bool dropConnection = false;
};

struct ReceivedRequest {
    std::optional<std::string> header(const std::string& name) const;

    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool secure = false;
    // Which connection of the device carried it, counted from 1 over both listeners.
    std::size_t connection = 0;
};

// A Tovrin device in the test process: an HTTPS listener with a leaf from its own authority and
// a plain-HTTP listener, both on 127.0.0.1, answering registered paths on a thread of its own.
// Unknown paths get a 404 envelope.
class SimulatedDevice {
public:
    using Handler = std::function<DeviceReply(const ReceivedRequest&)>;

    struct Options {
        // The names and addresses of the leaf certificate.
        std::vector<std::string> names{"tovrin.local", "127.0.0.1"};
        // Signs the leaf; the device makes its own authority when none is given.
        std::shared_ptr<const TestCertificateAuthority> authority = nullptr;
        // The listeners' ports, free ones when 0. Fixed ones (443 and 80, where another process
        // must reach the device) only in a network namespace of the test's own.
        int httpsPort = 0;
        int httpPort = 0;
    };

    SimulatedDevice();
    explicit SimulatedDevice(Options options);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const TestCertificateAuthority& authority() const { return *authority_; }
    // For another device whose leaf the same authority signs.
    std::shared_ptr<const TestCertificateAuthority> sharedAuthority() const { return authority_; }
    int httpsPort() const { return httpsPort_; }
    int httpPort() const { return httpPort_; }

    // Sends connections for `host` (ports 443 and 80) to this device's listeners.
    void serveAs(const std::string& host) const;

    // Answers the procedure (path /trpc/<procedure>) or any other exact path.
    void onProcedure(const std::string& procedure, Handler handler);
    void onPath(const std::string& path, Handler handler);
    // Answers with these replies in turn; the last one repeats.
    void replyTo(const std::string& procedure, std::vector<DeviceReply> replies);
    // The procedure's replies, made when each request comes, wait for `gate`.
    void holdReplies(const std::string& procedure, ReplyGate gate);

    std::vector<ReceivedRequest> received() const;
    std::size_t connections() const;
    std::size_t tlsHandshakes() const;

private:
    class Server;
    std::shared_ptr<const TestCertificateAuthority> authority_;
    std::unique_ptr<Server> server_;
    int httpsPort_ = 0;
    int httpPort_ = 0;
};

}
