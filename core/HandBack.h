#pragma once

#include "core/Asio.h"

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/prefer.hpp>

#include <memory>
#include <optional>
#include <tuple>

namespace tovrin {

namespace detail {

// A waiter parked with the execution context that will resume it. A waiter owns the frame that
// owns what it waits for, so only the context can break that cycle: when it is destroyed with
// waits pending, it abandons them (destroys their handlers without calling them).
class ParkedWaiter : public std::enable_shared_from_this<ParkedWaiter> {
public:
    virtual ~ParkedWaiter();

    // Destroys the handler without calling it; called by the context at most once, never after
    // a successful unpark().
    virtual void abandon() = 0;

    struct Registry;

protected:
    explicit ParkedWaiter(asio::execution_context& context);
    // Called once, on a waiter owned by a shared_ptr.
    void park();
    // Takes the waiter off its context; false when the context has already abandoned it.
    bool unpark();

private:
    std::shared_ptr<Registry> registry_;
    // Its place in the registry's list, guarded by the registry's mutex: parking allocates nothing.
    ParkedWaiter* previous_ = nullptr;
    ParkedWaiter* next_ = nullptr;
    bool parked_ = false;
};

}

// Owns a waiter's completion handler and a work guard for the waiter's executor until complete()
// hands both back to that executor together. The work it waits for may end on any thread: after
// complete() returns, nothing of the waiter (handler, executor, frame) is left on that thread, so
// the waiter may resume and destroy its loop at once.
template <typename Signature>
class HandBack;

template <typename... Args>
class HandBack<void(Args...)> {
public:
    HandBack() = default;
    HandBack(HandBack&&) noexcept = default;
    HandBack& operator=(HandBack&&) noexcept = default;

    // `fallback` is the executor for a handler that names none.
    template <typename Handler>
    HandBack(Handler handler, const asio::any_io_executor& fallback)
    {
        asio::any_io_executor executor = asio::get_associated_executor(handler, fallback);
        auto waiter = std::make_shared<Waiter<Handler>>(asio::query(executor, asio::execution::context),
                                                        std::move(handler),
                                                        asio::prefer(executor, asio::execution::outstanding_work.tracked));
        waiter->parkSelf();
        waiter_ = std::move(waiter);
    }

    explicit operator bool() const { return waiter_ != nullptr; }

    // The waiter's cancellation slot, for a handler that ends the wait early.
    asio::cancellation_slot slot() const { return waiter_ ? waiter_->slot() : asio::cancellation_slot(); }

    // Resumes the waiter on its executor with `args`; does nothing when it has been handed back.
    void complete(Args... args)
    {
        if (auto waiter = std::exchange(waiter_, nullptr))
            waiter->complete(std::move(args)...);
    }

private:
    class Parked : public detail::ParkedWaiter {
    public:
        using ParkedWaiter::ParkedWaiter;
        virtual asio::cancellation_slot slot() = 0;
        virtual void complete(Args... args) = 0;
    };

    // Holds the handler itself, so that a wait costs one allocation.
    template <typename Handler>
    class Waiter final : public Parked {
    public:
        Waiter(asio::execution_context& context, Handler handler, asio::any_io_executor work)
            : Parked(context), handler_(std::move(handler)), work_(std::move(work))
        {
        }

        void parkSelf() { this->park(); }

        asio::cancellation_slot slot() override { return asio::get_associated_cancellation_slot(*handler_); }

        void complete(Args... args) override
        {
            if (!this->unpark())
                return;
            auto handler = std::move(*handler_);
            handler_.reset();
            auto work = std::move(work_);
            // Posted through an untracked copy: the tracked one travels with the handler, so the
            // guard ends on the waiter's own thread, after the handler.
            auto target = asio::prefer(work, asio::execution::outstanding_work.untracked);
            asio::post(std::move(target), [handler = std::move(handler), work = std::move(work),
                                           arguments = std::make_tuple(std::move(args)...)]() mutable {
                std::apply(std::move(handler), std::move(arguments));
            });
        }

        void abandon() override
        {
            handler_.reset();
            work_ = {};
        }

    private:
        std::optional<Handler> handler_;
        asio::any_io_executor work_;
    };

    std::shared_ptr<Parked> waiter_;
};

}
