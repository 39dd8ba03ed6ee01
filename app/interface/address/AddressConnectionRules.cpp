/*
 * Runs one connection attempt at a time and keeps what the screen shows of it. connect() starts
 * the work on the bridge under a new attempt number, and the completion hands the result to
 * answered(), which stores an error or a host to update, or selects the device. Each visible
 * change ends in notify().
 */
#include "app/interface/address/AddressConnectionRules.h"

#include "app/interface/bridge/ErrorText.h"

#include <memory>
#include <utility>

namespace tovrin::interface {

namespace {

// Parameters are taken by value so that the coroutine's own frame holds them while it is
// suspended, whatever becomes of the lambda that called it.
asio::awaitable<void> connectByAddress(std::shared_ptr<AppState> state, std::string text,
                                       std::shared_ptr<std::optional<AppState::AddressOutcome>> outcome)
{
    *outcome = co_await state->connectByAddress(std::move(text));
}

}

AddressConnectionRules::AddressConnectionRules(StateBridge& bridge, QObject& receiver, Actions actions)
    : bridge_(bridge), receiver_(receiver), actions_(std::move(actions))
{
}

AddressConnectionRules::~AddressConnectionRules()
{
    connection_.cancel();
}

bool AddressConnectionRules::canConnect() const
{
    return !isConnecting_ && !address_.trimmed().isEmpty();
}

std::string AddressConnectionRules::focusTarget() const
{
    if (isConnecting_)
        return "connect";
    return updateRequiredHost_ ? "openTovrin" : "address";
}

void AddressConnectionRules::setAddress(const QString& address)
{
    if (address == address_)
        return;
    address_ = address;
    notify();
}

void AddressConnectionRules::edited()
{
    // With no message to clear, typing causes no extra notification.
    if (!error_ && !updateRequiredHost_)
        return;
    error_.reset();
    updateRequiredHost_.reset();
    notify();
}

void AddressConnectionRules::connect()
{
    if (!canConnect())
        return;
    error_.reset();
    updateRequiredHost_.reset();
    isConnecting_ = true;
    // The completion carries this number: if attempt 1 is cancelled, attempt_ becomes 2 and a late
    // answer bearing 1 is dropped.
    const auto attempt = ++attempt_;
    // Shared by the coroutine, which fills it, and the completion, which reads it, so it lives
    // until both are done.
    auto outcome = std::make_shared<std::optional<AppState::AddressOutcome>>();
    connection_ = bridge_.run(
        &receiver_,
        [text = address_.trimmed().toStdString(), outcome](std::shared_ptr<AppState> state) {
            return connectByAddress(std::move(state), text, outcome);
        },
        [this, attempt, outcome](std::exception_ptr failure) {
            if (failure)
                answered(attempt, failure);
            else if (*outcome)
                answered(attempt, **outcome);
        });
    notify();
}

void AddressConnectionRules::answered(std::uint64_t attempt, Answer answer)
{
    // An answer may already be on its way back when the attempt is cancelled.
    if (attempt != attempt_ || !isConnecting_)
        return;
    if (auto* failure = std::get_if<std::exception_ptr>(&answer)) {
        // A cancelled attempt is not an error to show.
        if (isCancellation(*failure))
            return;
        isConnecting_ = false;
        connection_ = {};
        error_ = localizedDescription(*failure);
        notify();
        return;
    }
    isConnecting_ = false;
    connection_ = {};
    const auto& outcome = std::get<AppState::AddressOutcome>(answer);
    if (auto* updateRequired = std::get_if<AppState::AddressUpdateRequired>(&outcome)) {
        updateRequiredHost_ = updateRequired->host;
        notify();
        return;
    }
    // Listeners see the attempt as finished before the device's page is opened.
    notify();
    actions_.select(std::get<AppState::AddressDevice>(outcome).deviceId);
}

void AddressConnectionRules::back()
{
    cancelAttempt();
    actions_.back();
}

void AddressConnectionRules::cancelAttempt()
{
    connection_.cancel();
    // Cancelling may come too late to stop an answer, so the number moves on as well.
    ++attempt_;
}

void AddressConnectionRules::notify()
{
    if (actions_.changed)
        actions_.changed();
}

}
