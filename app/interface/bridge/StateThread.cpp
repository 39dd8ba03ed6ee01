#include "app/interface/bridge/StateThread.h"

#include "app/interface/bridge/SnapshotOfState.h"
#include "app/state/AppState.h"
#include "app/state/Observation.h"
#include "core/Task.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <map>
#include <optional>
#include <pthread.h>

namespace tovrin::interface {

// Everything here but the constructor runs on the state thread.
class StateThread::Loop final : public Observer {
public:
    Loop(Publish publish, Finished finished) : publish_(std::move(publish)), finished_(std::move(finished)) {}

    asio::io_context context;

    void makeState(const MakeState& make)
    {
        state_ = make(context);
        state_->registrar.addObserver(*this);
        publishIfChanged();
    }

    // Many fields change in one turn of the loop; the views get one snapshot after it.
    void fieldChanged(std::string_view) override
    {
        if (std::exchange(snapshotScheduled_, true))
            return;
        asio::post(context, [this] {
            snapshotScheduled_ = false;
            publishIfChanged();
        });
    }

    void start(std::uint64_t id, StateBridge::Work work)
    {
        Task<> task(context.get_executor(), [state = state_, work = std::move(work)]() { return work(state); });
        tasks_.emplace(id, Running{task});
        task.whenFinished([this, id] {
            // The task's own observer must not drop the task; that happens on the next turn.
            asio::post(context, [this, id] { finish(id); });
        });
    }

    void cancel(std::uint64_t id)
    {
        // It stays until it has ended, so that shutting down waits for it too.
        if (auto found = tasks_.find(id); found != tasks_.end()) {
            found->second.task.cancel();
            found->second.reported = false;
        }
    }

    asio::awaitable<void> shutDown()
    {
        const auto running = std::exchange(tasks_, {});
        for (const auto& [id, work] : running)
            work.task.cancel();
        // The state's shut-down ends the logins and renewals that the work may wait for.
        co_await state_->shutdown();
        for (const auto& [id, work] : running) {
            try {
                co_await work.task.value();
            } catch (...) {
                // Only their end matters now.
            }
        }
        // What the work started while it ended.
        co_await state_->shutdown();
        state_->registrar.removeObserver(*this);
        state_.reset();
    }

private:
    struct Running {
        Task<> task;
        bool reported = true;
    };

    void publishIfChanged()
    {
        if (!state_)
            return;
        auto snapshot = snapshotOf(*state_);
        if (published_ && *published_ == snapshot)
            return;
        published_ = snapshot;
        publish_(std::move(snapshot));
    }

    void finish(std::uint64_t id)
    {
        const auto found = tasks_.find(id);
        if (found == tasks_.end())
            return;
        const auto work = std::move(found->second);
        tasks_.erase(found);
        if (!work.reported)
            return;
        std::exception_ptr failure;
        try {
            work.task.result();
        } catch (...) {
            failure = std::current_exception();
        }
        finished_(id, failure);
    }

    Publish publish_;
    Finished finished_;
    std::shared_ptr<AppState> state_;
    std::map<std::uint64_t, Running> tasks_;
    std::optional<StateSnapshot> published_;
    bool snapshotScheduled_ = false;
};

StateThread::StateThread(MakeState makeState, Publish publish, Finished finished)
    : loop_(std::make_unique<Loop>(std::move(publish), std::move(finished)))
{
    asio::post(loop_->context, [loop = loop_.get(), make = std::move(makeState)] { loop->makeState(make); });
    thread_ = std::thread([loop = loop_.get()] {
        // Named, so that a look at the process's threads tells the state's loop from the workers.
        pthread_setname_np(pthread_self(), "state");
        auto guard = asio::make_work_guard(loop->context);
        loop->context.run();
        // What the stopped state's objects left behind ends here, on this thread.
        guard.reset();
        loop->context.restart();
        loop->context.poll();
    });
}

StateThread::~StateThread()
{
    stop();
}

void StateThread::start(std::uint64_t id, StateBridge::Work work)
{
    asio::post(loop_->context, [loop = loop_.get(), id, work = std::move(work)]() mutable {
        loop->start(id, std::move(work));
    });
}

void StateThread::cancel(std::uint64_t id)
{
    asio::post(loop_->context, [loop = loop_.get(), id] { loop->cancel(id); });
}

void StateThread::stop()
{
    if (!thread_.joinable())
        return;
    Task<> shutdown(loop_->context.get_executor(), [loop = loop_.get()]() -> asio::awaitable<void> {
        co_await loop->shutDown();
        loop->context.stop();
    });
    thread_.join();
}

asio::any_io_executor StateThread::executor() const
{
    return loop_->context.get_executor();
}

}
