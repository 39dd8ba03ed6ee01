/*
 * Stands in for the state thread: posted work waits in pending_ until a fixture runs or fails it,
 * or runs at once while answering_ is set.
 */
#include "app/interface/gallery/GalleryBridge.h"

#include "core/Asio.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <QMetaObject>

#include <memory>
#include <utility>

namespace tovrin::interface::gallery {

WorkHandle GalleryBridge::run(QObject* receiver, Work work, Completion done)
{
    if (!answering_) {
        // The caller gets an empty handle, so for waiting work only the death of the receiver
        // holds back the completion.
        pending_.push_back({receiver, std::move(work), std::move(done)});
        return {};
    }
    // The scripted calls answer without waiting, so the work ends within this run of the loop.
    std::exception_ptr failure;
    asio::io_context loop;
    asio::co_spawn(loop, work(nullptr), [&failure](std::exception_ptr thrown) { failure = thrown; });
    loop.run();
    auto cancelled = std::make_shared<bool>(false);
    // Queued, so done runs after run has returned its handle; cancelling that handle first sets
    // the shared flag and done is skipped.
    QMetaObject::invokeMethod(
        receiver,
        [done = std::move(done), failure, cancelled] {
            if (!*cancelled)
                done(failure);
        },
        Qt::QueuedConnection);
    return WorkHandle([cancelled] { *cancelled = true; });
}

void GalleryBridge::failPending(std::exception_ptr failure)
{
    for (auto& call : std::exchange(pending_, {})) {
        if (call.receiver)
            call.done(failure);
    }
}

void GalleryBridge::runPending()
{
    asio::io_context loop;
    // Taken out first, so work posted by a completion below goes into a new queue and not into the
    // list being walked.
    auto calls = std::exchange(pending_, {});
    std::vector<std::exception_ptr> outcomes(calls.size());
    for (std::size_t index = 0; index < calls.size(); ++index)
        asio::co_spawn(loop, calls[index].work(nullptr),
                       [&outcomes, index](std::exception_ptr failure) { outcomes[index] = failure; });
    loop.run();
    for (std::size_t index = 0; index < calls.size(); ++index) {
        if (calls[index].receiver)
            calls[index].done(outcomes[index]);
    }
}

void GalleryBridge::answerWork()
{
    // Set before the backlog runs, so follow-up work posted by its completions is answered too.
    answering_ = true;
    runPending();
}

}
