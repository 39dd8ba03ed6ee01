/*
 * Work coroutines run on an io_context driven by a single thread of its own, while their
 * completions are queued to the GUI thread. A small shared record per piece of work links the two
 * sides, so that cancelling stops the coroutine on one and silences its completion on the other.
 */
#include "bench/app/interface/views/BenchBridge.h"

#include "kit/api/transport/NoRedirectSessions.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <future>
#include <memory>

namespace tovrin::bench {

namespace {

// One piece of work: its cancellation on the state thread, and whether the GUI side still wants
// its completion.
struct Running {
    boost::asio::cancellation_signal cancel;
    std::atomic<bool> cancelled = false;
};

}

BenchBridge::BenchBridge() : keepRunning_(loop_.get_executor()), thread_([this] { loop_.run(); }) {}

BenchBridge::~BenchBridge()
{
    // The library's shared probe sessions live on the loop that first used them; they end with it.
    boost::asio::post(loop_, [] { testing::endSharedProbeSessions(); });
    // Without the guard, run() returns once the loop has nothing left, so the join lasts until the
    // posted clean-up and started coroutines are through.
    keepRunning_.reset();
    thread_.join();
}

void BenchBridge::runOnStateThread(std::function<void()> action)
{
    std::promise<void> done;
    // Capturing by reference holds because the caller blocks until the action has run; called from
    // the state thread itself, it would wait forever.
    boost::asio::post(loop_, [&] {
        action();
        done.set_value();
    });
    done.get_future().wait();
}

interface::WorkHandle BenchBridge::run(QObject* receiver, Work work, Completion done)
{
    auto running = std::make_shared<Running>();
    boost::asio::co_spawn(
        loop_, work(nullptr),
        boost::asio::bind_cancellation_slot(
            running->cancel.slot(), [running, receiver = QPointer<QObject>(receiver), done](std::exception_ptr failure) {
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [running, receiver, done, failure] {
                        // Checked on the GUI thread at delivery, so cancelling still suppresses a
                        // completion already queued.
                        if (!running->cancelled && receiver)
                            done(failure);
                    },
                    Qt::QueuedConnection);
            }));
    return interface::WorkHandle([this, running] {
        running->cancelled = true;
        // A cancellation signal is not thread-safe, so it is emitted on the loop's thread.
        boost::asio::post(loop_, [running] { running->cancel.emit(boost::asio::cancellation_type::all); });
    });
}

}
