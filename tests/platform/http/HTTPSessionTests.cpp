/*
 * Runs Session against a SimulatedDevice on loopback and checks bodies, headers, trust, limits,
 * cancellation and lifetime. The fixture has the device serve as tovrin.local and gives its
 * sessions a delegate that trusts the device's authority. The traffic is real but time is not:
 * limits pass only when a test advances the manual clock, so a test first runs the loop until the
 * device has the request and then moves the clock. A call ends with its reply, a URLError or, when
 * its own task is cancelled, a CancellationError.
 */
#include "platform/http/Session.h"

#include "platform/http/LoopbackRoutes.h"
#include "platform/http/SessionDelegate.h"
#include "platform/http/URLError.h"
#include "platform/security/ServerTrust.h"
#include "tests/support/ManualClockTest.h"
#include "tests/support/RunLoop.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <optional>

namespace tovrin::platform::http {
namespace {

using namespace std::chrono_literals;
using tovrin::testing::DeviceReply;
using tovrin::testing::SimulatedDevice;

// Trusts what the device's own authority signed for the host, and notes every challenge.
class RecordingDelegate : public SessionDelegate {
public:
    explicit RecordingDelegate(security::Certificate anchor) : anchor_(std::move(anchor)) {}

    // Runs once per challenge, so the length of hosts tells how often a session had to ask for
    // trust.
    ChallengeDisposition didReceiveServerTrustChallenge(const security::ServerTrust& trust) override
    {
        hosts.push_back(trust.host());
        return trust.evaluate(trust.host(), anchor_) ? ChallengeDisposition::useCredential
                                                      : ChallengeDisposition::cancelAuthenticationChallenge;
    }

    std::vector<std::string> hosts;

private:
    security::Certificate anchor_;
};

class HTTPSessionTest : public tovrin::testing::ManualClockTest {
protected:
    HTTPSessionTest() { device.serveAs("tovrin.local"); }
    // Routes are not owned by the fixture, so they are removed here; a later test could otherwise
    // be led to a device that is gone.
    ~HTTPSessionTest() override { testing::removeLoopbackRoutes(); }

    // The url has to be valid, as the parsed result is dereferenced without a check.
    static Request request(const std::string& url) { return Request(*URL::parse(url)); }

    // Each call makes a new session, so a test about connection reuse has to keep the one it got.
    std::shared_ptr<Session> pinnedSession(SessionConfiguration configuration = {})
    {
        return Session::make(loop.get_executor(), configuration, delegate);
    }

    template <typename T>
    T run(asio::awaitable<T> operation)
    {
        return tovrin::testing::runToEnd(loop, std::move(operation));
    }

    // The URL error that ends `call`, run to its end unless it has ended already.
    template <typename T>
    URLError::Code failureOf(const Task<T>& call)
    {
        // Only a URLError is turned into a code; other exceptions pass through to the test. A
        // transfer that succeeds is reported as a failure and answered with unknown.
        try {
            tovrin::testing::runToEnd(loop, call);
        } catch (const URLError& error) {
            return error.code();
        }
        ADD_FAILURE() << "the transfer succeeded";
        return URLError::Code::unknown;
    }

    URLError::Code failureOf(asio::awaitable<std::pair<std::string, Response>> operation)
    {
        return failureOf(Task<std::pair<std::string, Response>>(loop.get_executor(), std::move(operation)));
    }

    // Declared before the delegate, whose initializer takes the certificate from the device's
    // authority.
    SimulatedDevice device;
    std::shared_ptr<RecordingDelegate> delegate =
        std::make_shared<RecordingDelegate>(device.authority().certificate());
};

TEST_F(HTTPSessionTest, ReadsChunkedAndCountedBodiesOverOneConnection)
{
    DeviceReply counted = DeviceReply::result(R"("counted")");
    // The other reply keeps the default chunked framing, which announces no length; hence the -1
    // expected for it below.
    counted.framing = DeviceReply::Framing::contentLength;
    device.replyTo("chunked", {DeviceReply::result(R"("chunked")")});
    device.replyTo("counted", {counted});
    auto session = pinnedSession();

    auto [chunked, chunkedResponse] = run(session->data(request("https://tovrin.local/trpc/chunked")));
    auto [body, response] = run(session->data(request("https://tovrin.local/trpc/counted")));

    EXPECT_EQ(chunked, R"({"result":{"data":"chunked"}})");
    EXPECT_EQ(chunkedResponse.expectedContentLength, -1);
    EXPECT_EQ(body, R"({"result":{"data":"counted"}})");
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.expectedContentLength, std::int64_t(body.size()));
    EXPECT_EQ(response.value("content-type"), "application/json");
    // One handshake for two requests: the second went over the connection the first had opened,
    // and the delegate was not asked again.
    EXPECT_EQ(device.tlsHandshakes(), 1u);
    EXPECT_EQ(delegate->hosts, std::vector<std::string>{"tovrin.local"});
}

TEST_F(HTTPSessionTest, ABodyOfManyPiecesComesWholeFramedEitherWay)
{
    // Far more than one read of curl's, so the body arrives over many turns of the loop.
    std::string large(3 << 20, '\0');
    // The division moves the pattern on by one letter every 4093 bytes: byte 4093 is an a where
    // the plain pattern would give a z. Neighbouring pieces of 16 KiB therefore differ, and a lost
    // or swapped one shows.
    for (std::size_t at = 0; at < large.size(); ++at)
        large[at] = char('a' + (at * 7 + at / 4093) % 26);
    auto session = pinnedSession();
    for (const auto framing : {DeviceReply::Framing::chunked, DeviceReply::Framing::contentLength}) {
        DeviceReply reply;
        reply.body = large;
        reply.framing = framing;
        device.replyTo("large", {reply});
        auto [body, response] = run(session->data(request("https://tovrin.local/trpc/large")));
        EXPECT_EQ(body.size(), large.size());
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of 3 MiB on a
        // mismatch.
        EXPECT_TRUE(body == large) << "framed " << (framing == DeviceReply::Framing::chunked ? "chunked" : "counted");
    }
}

TEST_F(HTTPSessionTest, AReaderSlowerThanTheNetworkGetsTheBodyWholeInBoundedPieces)
{
    std::string large(8 << 20, '\0');
    for (std::size_t at = 0; at < large.size(); ++at)
        large[at] = char('a' + (at * 7 + at / 4093) % 26);
    DeviceReply reply;
    reply.body = large;
    reply.framing = DeviceReply::Framing::contentLength;
    device.replyTo("large", {reply});
    auto session = pinnedSession();
    std::string body;
    // What arrives while the reader sleeps can be handed over as one piece, so the largest piece
    // tells how much the session was holding.
    std::size_t largestPiece = 0;
    tovrin::testing::runToEnd(loop, Task<void>(loop.get_executor(), [&]() -> asio::awaitable<void> {
        auto stream = co_await session->bytes(request("https://tovrin.local/trpc/large"));
        // An empty optional marks the end of the body. A piece is only a view, so its bytes are
        // copied into body before the next one is asked for.
        while (auto piece = co_await stream.next()) {
            body += *piece;
            largestPiece = std::max(largestPiece, piece->size());
            // A disk slower than loopback: the loop stands still while the device keeps sending.
            std::this_thread::sleep_for(10ms);
        }
    }));
    EXPECT_TRUE(body == large);
    // One read of curl's (16 KiB) at most beyond the bound.
    EXPECT_LE(largestPiece, heldBodyLimit + (64 << 10));
}

TEST_F(HTTPSessionTest, SendsMethodHeadersAndBodyAsGiven)
{
    auto session = pinnedSession();
    auto post = request("https://tovrin.local/trpc/files.addShare");
    post.httpMethod = "POST";
    post.setValue("application/json", "Content-Type");
    post.httpBody = R"({"name":"Photos"})";
    run(session->data(post));
    run(session->data(request("https://tovrin.local/trpc/user.get")));

    auto received = device.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, R"({"name":"Photos"})");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json");
    // Left to itself, curl may add Expect: 100-continue to a POST and hold the body back until the
    // server answers.
    EXPECT_FALSE(received[0].header("Expect"));
    EXPECT_EQ(received[1].method, "GET");
    // Both requests used one session, so this also shows that nothing of the POST is carried over
    // to the next request.
    EXPECT_FALSE(received[1].header("Content-Type"));
    EXPECT_FALSE(received[1].header("Cookie"));
}

TEST_F(HTTPSessionTest, RefusedTrustEndsTheTransferBeforeTheRequestIsSent)
{
    // It serves the same name, but its certificate comes from an authority other than the
    // delegate's anchor, so only the signature gives it away.
    SimulatedDevice impostor({.names = {"tovrin.local"}});
    impostor.serveAs("tovrin.local");

    EXPECT_EQ(failureOf(pinnedSession()->data(request("https://tovrin.local/trpc/user.get"))),
              URLError::Code::serverCertificateUntrusted);
    // Trust is decided during the handshake, so neither the headers nor the body may have reached
    // the wrong server.
    EXPECT_TRUE(impostor.received().empty());
}

TEST_F(HTTPSessionTest, RedirectIsTheReply)
{
    DeviceReply redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "https://tovrin.local/trpc/elsewhere"}};
    device.replyTo("moved", {redirect});

    auto [body, response] = run(pinnedSession()->data(request("https://tovrin.local/trpc/moved")));

    // The redirect comes back as an ordinary reply. The single request the device received proves
    // that Location was not followed; that is left to the caller.
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(device.received().size(), 1u);
}

TEST_F(HTTPSessionTest, BodyLimitCountsBytesAndAnnouncedLengths)
{
    // The limit itself is still allowed: 100 bytes pass and 101 are refused. These two bodies are
    // chunked and announce no length, so their bytes have to be counted as they arrive.
    DeviceReply exact;
    exact.body = std::string(100, 'x');
    DeviceReply tooLong;
    tooLong.body = std::string(101, 'x');
    DeviceReply announced;
    announced.framing = DeviceReply::Framing::contentLength;
    announced.announcedLength = 101;
    device.replyTo("exact", {exact});
    device.replyTo("tooLong", {tooLong});
    device.replyTo("announced", {announced});
    auto session = pinnedSession();

    EXPECT_EQ(run(session->data(request("https://tovrin.local/trpc/exact"), 100)).first.size(), 100u);
    EXPECT_EQ(failureOf(session->data(request("https://tovrin.local/trpc/tooLong"), 100)),
              URLError::Code::dataLengthExceedsMaximum);
    // The announced body is never sent: only the head can have refused it.
    EXPECT_EQ(failureOf(session->data(request("https://tovrin.local/trpc/announced"), 100)),
              URLError::Code::dataLengthExceedsMaximum);
}

TEST_F(HTTPSessionTest, TransportFailuresHaveTheirURLErrorCodes)
{
    DeviceReply drop;
    drop.dropConnection = true;
    device.replyTo("drop", {drop});
    auto session = pinnedSession();

    EXPECT_EQ(failureOf(session->data(request("https://tovrin.local/trpc/drop"))),
              URLError::Code::networkConnectionLost);
    // Nothing listens on this loopback port.
    testing::routeToLoopback("gone.local", 443, 1);
    EXPECT_EQ(failureOf(session->data(request("https://gone.local/trpc/user.get"))),
              URLError::Code::cannotConnectToHost);
}

TEST_F(HTTPSessionTest, ARequestOtherThanAQueryIsSentOnceOnAConnectionOfItsOwn)
{
    DeviceReply drop;
    drop.dropConnection = true;
    device.replyTo("files.addShare", {drop});
    auto session = pinnedSession();
    auto post = request("https://tovrin.local/trpc/files.addShare");
    post.httpMethod = "POST";
    post.httpBody = "{}";

    // Leaves an idle connection in the session, which the POST could reuse and must not.
    run(session->data(request("https://tovrin.local/trpc/user.get")));
    // Unanswered on a reused connection, curl would send it again on a new one.
    EXPECT_EQ(failureOf(session->data(post)), URLError::Code::networkConnectionLost);
    run(session->data(request("https://tovrin.local/trpc/user.get")));

    auto received = device.received();
    // Three requests in all, so the dropped POST was not repeated.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].method, "POST");
    EXPECT_NE(received[1].connection, received[0].connection);
    // The last query is back on the first connection, so the POST neither used it nor caused it to
    // be closed.
    EXPECT_EQ(received[2].connection, received[0].connection);
}

TEST_F(HTTPSessionTest, TimeoutBoundsTheWholeExchange)
{
    DeviceReply stall;
    stall.stall = true;
    device.replyTo("stall", {stall});
    auto session = pinnedSession({.timeoutIntervalForRequest = 10s});

    Task<std::pair<std::string, Response>> call(loop.get_executor(),
                                                session->data(request("https://tovrin.local/trpc/stall")));
    // The clock may move only after the request has reached the device; before that, the transfer
    // and its limit might not have begun.
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return device.received().size() == 1; }));
    // Nine of the ten seconds leave the call waiting, and the tenth ends it.
    clock.advance(9s);
    EXPECT_FALSE(call.isFinished());
    clock.advance(1s);
    EXPECT_EQ(failureOf(call), URLError::Code::timedOut);
}

TEST_F(HTTPSessionTest, AShorterRequestTimeoutEndsItsTransferFirst)
{
    DeviceReply stall;
    stall.stall = true;
    device.replyTo("stall", {stall, stall});
    auto session = pinnedSession({.timeoutIntervalForRequest = 10s});

    Task<std::pair<std::string, Response>> longer(loop.get_executor(),
                                                  session->data(request("https://tovrin.local/trpc/stall")));
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return device.received().size() == 1; }));
    auto hurried = request("https://tovrin.local/trpc/stall");
    // Takes the place of the session's 10 s for this request alone.
    hurried.timeoutInterval = 3s;
    Task<std::pair<std::string, Response>> shorter(loop.get_executor(), session->data(std::move(hurried)));
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return device.received().size() == 2; }));

    // At 3 s only the shorter call is due. Seven more seconds bring the longer one to its own 10
    // s, so the end of the first neither ended it nor put off its limit.
    clock.advance(3s);
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return shorter.isFinished(); }));
    EXPECT_FALSE(longer.isFinished());
    clock.advance(7s);
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return longer.isFinished(); }));
    for (auto* call : {&shorter, &longer})
        EXPECT_EQ(failureOf(*call), URLError::Code::timedOut);
}

TEST_F(HTTPSessionTest, AShorterRequestTimeoutStopsWaitingWhenItsTransferEnds)
{
    // Hides the fixture's clock of the same name, so the sleepers counted below are those of this
    // one.
    tovrin::testing::ManualClock clock(loop);
    DeviceReply stall;
    stall.stall = true;
    device.replyTo("stall", {stall});
    auto session = pinnedSession({.timeoutIntervalForRequest = 10s});

    Task<std::pair<std::string, Response>> longer(loop.get_executor(),
                                                  session->data(request("https://tovrin.local/trpc/stall")));
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return device.received().size() == 1; }));
    // The one sleeper is the wait for the stalled call's 10 s limit.
    EXPECT_EQ(clock.sleepers(), 1u);
    auto hurried = request("https://tovrin.local/trpc/user.get");
    hurried.timeoutInterval = 3s;
    run(session->data(std::move(hurried)));

    // Gives the ended transfer's 3 s wait the chance to unwind. The count must then be back to the
    // stalled call's wait alone.
    tovrin::testing::runUntilIdle(loop);
    EXPECT_EQ(clock.sleepers(), 1u);
    // The stalled call would otherwise still be waiting when the test ends.
    session->invalidateAndCancel();
}

TEST_F(HTTPSessionTest, TheLimitsOfEndedTransfersWakeTheLoopOnceAtMost)
{
    auto session = pinnedSession({.timeoutIntervalForRequest = 10s});
    // The transfers start at 0, 1 and 2 s, so their limits lie at 10, 11 and 12 s, yet one sleeper
    // has to serve them all. The loop leaves the clock at 3 s, and seven more seconds reach the
    // first limit.
    for (int call = 0; call < 3; ++call) {
        run(session->data(request("https://tovrin.local/trpc/user.get")));
        clock.advance(1s);
    }
    EXPECT_EQ(clock.sleepers(), 1u);

    // The first limit comes due with every transfer already ended: nothing is left to wait for.
    clock.advance(7s);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(HTTPSessionTest, AnIdleLimitEndsATransferOnlyOnceNothingHasArrivedForThatLong)
{
    // Pieces 20 s apart, far past the session's request timeout in all, then silence.
    DeviceReply paced;
    // Four pieces of 1000 bytes, each held back by its gate until the test opens it. The gate of
    // the fifth is never opened, which makes the silence at the end.
    for (char piece : std::string("abcd"))
        paced.pieces.push_back({.bytes = std::string(1000, piece), .gate = {}});
    paced.pieces.push_back({.bytes = "never sent", .gate = {}});
    device.replyTo("paced", {paced});
    auto session = pinnedSession({.timeoutIntervalForRequest = 10s});
    auto patient = request("https://tovrin.local/trpc/paced");
    // With this set, the session's 10 s no longer bounds the exchange, which takes 80 s before the
    // silence even begins.
    patient.idleTimeoutInterval = 30s;

    std::string body;
    Task<void> reading(loop.get_executor(), [&]() -> asio::awaitable<void> {
        auto stream = co_await session->bytes(std::move(patient));
        while (auto piece = co_await stream.next())
            body += *piece;
    });
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return device.received().size() == 1; }));
    // Each round waits 20 s, below the 30 s limit, and the bound leaves the fifth piece out. The
    // round ends only when its piece has been read, because the idle time has to start anew: two
    // rounds without an arrival would make 40 s and end the transfer.
    for (std::size_t index = 0; index + 1 < paced.pieces.size(); ++index) {
        clock.advance(20s);
        ASSERT_FALSE(reading.isFinished()) << "ended after " << body.size() << " bytes";
        // The device was given a copy of this reply, so copies have to share their gates for this
        // to release the piece.
        paced.pieces[index].gate.open();
        ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return body.size() == (index + 1) * 1000; }));
    }
    // Counted from the arrival of the fourth piece: 29 s are still within the limit and the 30th
    // is not.
    clock.advance(29s);
    EXPECT_FALSE(reading.isFinished());
    clock.advance(1s);
    EXPECT_EQ(failureOf(reading), URLError::Code::timedOut);
    EXPECT_EQ(clock.sleepers(), 0u) << "nothing waits for an ended transfer";
}

TEST_F(HTTPSessionTest, CancellingTheTaskOrTheSessionEndsTheTransfer)
{
    DeviceReply stall;
    stall.stall = true;
    device.replyTo("stall", {stall});
    auto session = pinnedSession();

    Task<std::pair<std::string, Response>> cancelled(loop.get_executor(),
                                                     session->data(request("https://tovrin.local/trpc/stall")));
    Task<std::pair<std::string, Response>> invalidated(loop.get_executor(),
                                                       session->data(request("https://tovrin.local/trpc/stall")));
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return device.received().size() == 2; }));
    cancelled.cancel();
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return cancelled.isFinished(); }));
    // Cancelling the task gives a CancellationError, while the call ended by its session below
    // gives a URLError with the code cancelled.
    EXPECT_THROW(cancelled.result(), CancellationError);

    session->invalidateAndCancel();
    EXPECT_EQ(failureOf(invalidated), URLError::Code::cancelled);
    // An invalidated session stays closed: a request made afterwards ends the same way.
    EXPECT_EQ(failureOf(session->data(request("https://tovrin.local/trpc/user.get"))), URLError::Code::cancelled);
}

// On a reused connection curl may read the whole reply while the call is being started, inside
// the caller's own step. A cancellation that came from another thread before the reply was sent
// must still end the call; each round gives that race one more chance to show.
TEST_F(HTTPSessionTest, ACallCancelledBeforeItsReplyIsSentEndsWithCancellation)
{
    // Optional because the handler below has to refer to the call before the first one exists, and
    // each round puts a new one in its place.
    std::optional<Task<std::pair<std::string, Response>>> call;
    // The device may run the handler while emplace is still building the task. The lock makes it
    // wait until the call is complete before it cancels it.
    std::mutex started;
    device.onProcedure("cancelled", [&](const auto&) {
        std::lock_guard lock(started);
        call->cancel();
        return DeviceReply::result("1");
    });
    auto session = pinnedSession();
    for (int round = 0; round < 50; ++round) {
        // Leaves a connection open for the cancelled call to reuse, which is the case described
        // above.
        run(session->data(request("https://tovrin.local/trpc/user.get")));
        {
            std::lock_guard lock(started);
            call.emplace(loop.get_executor(), session->data(request("https://tovrin.local/trpc/cancelled")));
        }
        ASSERT_THROW(tovrin::testing::runToEnd(loop, *call), CancellationError) << "round " << round;
    }
}

// Waiting transfers own the frames that own their session; destroying the loop must free them,
// with the connections, watchers and deadline tasks they hold.
TEST_F(HTTPSessionTest, ALoopDestroyedWithTransfersWaitingFreesThem)
{
    DeviceReply stall;
    stall.stall = true;
    device.replyTo("stall", {stall});
    std::weak_ptr<Session> watched;
    {
        // A loop of its own, since the fixture's lives on past the block and could not show what
        // destruction frees.
        asio::io_context own;
        auto session = Session::make(own.get_executor(), {.timeoutIntervalForRequest = 10s}, delegate);
        watched = session;
        // The session is a parameter by value, so the coroutine's frame owns it. A captured
        // reference would keep nothing alive.
        auto call = [](std::shared_ptr<Session> session, Request request) -> asio::awaitable<void> {
            co_await session->data(std::move(request));
        };
        auto hurried = request("https://tovrin.local/trpc/stall");
        hurried.timeoutInterval = 3s;
        Task<void> longer(own.get_executor(), call(session, request("https://tovrin.local/trpc/stall")));
        Task<void> shorter(own.get_executor(), call(session, std::move(hurried)));
        // Gives up the test's own share, so from here on only the waiting calls keep the session
        // alive.
        session.reset();
        ASSERT_TRUE(tovrin::testing::runUntil(own, [&] { return device.received().size() == 2; }));
        EXPECT_FALSE(watched.expired());
    }
    // Expired means that no frame is left holding the session; a cycle of owners would keep it
    // alive here.
    EXPECT_TRUE(watched.expired());
}

TEST_F(HTTPSessionTest, ASecondReaderOfOneStreamIsRefusedAndTheFirstKeepsWaiting)
{
    // Ten bytes are announced and none are sent, so the stream opens but a read of it has to wait.
    DeviceReply headOnly;
    headOnly.announcedLength = 10;
    device.replyTo("slow", {headOnly});
    auto session = pinnedSession();
    std::optional<ByteStream> stream;
    tovrin::testing::runToEnd(loop, Task<void>(loop.get_executor(), [&]() -> asio::awaitable<void> {
        stream.emplace(co_await session->bytes(request("https://tovrin.local/trpc/slow")));
    }));

    // Captures the stream by reference, so both tasks read the same one.
    auto read = [&]() -> asio::awaitable<std::optional<std::string_view>> { co_return co_await stream->next(); };
    Task<std::optional<std::string_view>> first(loop.get_executor(), read);
    // Lets the first read reach its wait, so that it is settled which of the two comes second.
    tovrin::testing::runUntilIdle(loop);
    Task<std::optional<std::string_view>> second(loop.get_executor(), read);
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return second.isFinished(); }));
    // A second reader is a mistake in the calling code and not a failed transfer, hence a
    // logic_error and not a URLError.
    EXPECT_THROW(second.result(), std::logic_error);
    EXPECT_FALSE(first.isFinished());

    // No byte will ever come, so cancelling is what wakes the first reader. It ends with a
    // URLError, as its task was not cancelled itself.
    stream->cancel();
    ASSERT_TRUE(tovrin::testing::runUntil(loop, [&] { return first.isFinished(); }));
    EXPECT_THROW(first.result(), URLError);
}

}
}
