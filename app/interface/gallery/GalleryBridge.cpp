#include "app/interface/gallery/GalleryBridge.h"

#include "kit/core/Asio.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <QMetaObject>

#include <memory>
#include <utility>

namespace tovrin::interface::gallery {

WorkHandle GalleryBridge::run(QObject* receiver, Work work, Completion done)
{
    if (answering_)
        return answer(receiver, work, std::move(done));
    pending_.push_back({receiver, std::move(work), std::move(done)});
    return {};
}

void GalleryBridge::answerWork()
{
    answering_ = true;
    for (auto& call : std::exchange(pending_, {})) {
        if (call.receiver)
            answer(call.receiver, call.work, std::move(call.done));
    }
}

WorkHandle GalleryBridge::answer(QObject* receiver, const Work& work, Completion done)
{
    // The scripted calls answer without waiting, so the work ends within this run of the loop.
    std::exception_ptr failure;
    asio::io_context loop;
    asio::co_spawn(loop, work(nullptr), [&failure](std::exception_ptr thrown) { failure = thrown; });
    loop.run();
    auto cancelled = std::make_shared<bool>(false);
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

}
