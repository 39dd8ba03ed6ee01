#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace tovrin::platform::updates {

// A reply, acknowledgement or cancellation that acts at most once: copies share one action, so
// a double click and a close on another thread still send a single answer. Callable from any
// thread; an empty Once does nothing.
template <typename... Arguments>
class Once {
public:
    Once() = default;
    explicit Once(std::function<void(Arguments...)> action) : state_(std::make_shared<State>(std::move(action))) {}

    void operator()(Arguments... arguments) const
    {
        if (!state_)
            return;
        std::function<void(Arguments...)> action;
        {
            std::lock_guard lock(state_->mutex);
            action = std::exchange(state_->action, nullptr);
        }
        if (action)
            action(std::move(arguments)...);
    }

    // Whether no copy has acted yet.
    bool pending() const
    {
        if (!state_)
            return false;
        std::lock_guard lock(state_->mutex);
        return bool(state_->action);
    }

private:
    struct State {
        explicit State(std::function<void(Arguments...)> action) : action(std::move(action)) {}
        std::mutex mutex;
        std::function<void(Arguments...)> action;
    };
    std::shared_ptr<State> state_;
};

}
