#include "core/SystemClock.h"

#include "core/Cancellation.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tovrin {

namespace {

// Asio's timers arm a relative wait on the monotonic clock, which stops while the machine
// sleeps; a boot-time timer with an absolute deadline fires on time after a suspend.
class BootTimeSource final : public SystemClock::Source {
public:
    Instant now() const override { return ContinuousClock::now(); }

    int alarmAt(Instant deadline) override
    {
        const int alarm = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (alarm < 0)
            throw std::system_error(errno, std::generic_category(), "timerfd_create");
        // A zero value would disarm the timer; a deadline already passed fires at once.
        const auto since = std::max(deadline.time_since_epoch(), Duration(1));
        itimerspec spec{};
        spec.it_value.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        spec.it_value.tv_nsec = (since % std::chrono::seconds(1)).count();
        if (timerfd_settime(alarm, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
            const int error = errno;
            ::close(alarm);
            throw std::system_error(error, std::generic_category(), "timerfd_settime");
        }
        return alarm;
    }
};

}

SystemClock::SystemClock() : SystemClock(std::make_shared<BootTimeSource>()) {}

SystemClock::SystemClock(std::shared_ptr<Source> source) : source_(std::move(source)) {}

Instant SystemClock::now() const
{
    return source_->now();
}

std::int64_t SystemClock::millisecondsSince1970() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

asio::awaitable<void> SystemClock::sleep(Duration duration)
{
    co_await checkCancellation();
    asio::posix::stream_descriptor alarm(co_await asio::this_coro::executor, source_->alarmAt(now() + duration));
    // Every host a race leaves behind ends here, with an aborted wait, so the wait reads its error
    // code rather than throwing Asio's error through cancellable(): one exception instead of three.
    auto [error] = co_await alarm.async_wait(asio::posix::stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::operation_aborted)
        throw CancellationError();
    if (error)
        throw boost::system::system_error(error);
}

}
