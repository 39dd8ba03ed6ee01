// Asio's cancellation signal has a member named like Qt's "emit" keyword: Task.h comes before Qt.
#include "core/Task.h"

#include "tests/app/interface/detail/DetailBridge.h"
#include "tests/support/RunLoop.h"

#include <QPointer>

namespace tovrin::interface::testing {

WorkHandle DetailBridge::run(QObject* receiver, Work work, Completion done)
{
    ++runs;
    // Cancelling a held call does nothing: it stays in the list, and failHeld() still completes it
    // while its receiver lives.
    if (holdsWork) {
        held.push_back({std::move(work), std::move(done), receiver});
        return WorkHandle([] {});
    }
    auto cancelled = std::make_shared<bool>(false);
    // The task copies failsWork now, so changing it later leaves queued work as it was.
    Task<void> task(loop.get_executor(),
                    [work = std::move(work), done = std::move(done), alive = QPointer<QObject>(receiver),
                     cancelled, failure = failsWork]() mutable -> asio::awaitable<void> {
                        try {
                            if (!failure)
                                co_await work(nullptr);
                        } catch (...) {
                            failure = std::current_exception();
                        }
                        if (!*cancelled && alive)
                            done(failure);
                    });
    // The flag is set before the task is cancelled, so a cancellation caught as a failure never
    // reaches the completion.
    return WorkHandle([task, cancelled] {
        *cancelled = true;
        task.cancel();
    });
}

void DetailBridge::failHeld(std::exception_ptr failure)
{
    // The list is emptied first, so a completion that starts new held work does not change the
    // list being walked.
    for (auto& call : std::exchange(held, {}))
        if (call.receiver)
            call.done(failure);
}

void DetailBridge::settle()
{
    tovrin::testing::runUntilIdle(loop);
}

void DetailBridge::advance(std::chrono::milliseconds by)
{
    clock.advance(by);
    settle();
}

}
