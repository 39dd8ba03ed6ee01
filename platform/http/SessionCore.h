#pragma once

// Internal to platform/http: what a session and its transfers share.
#include "platform/http/EasyHandles.h"
#include "platform/http/MultiDriver.h"
#include "platform/http/SessionConfiguration.h"
#include "platform/http/SessionDelegate.h"
#include "platform/http/TransferDeadlines.h"

#include <memory>
#include <vector>

namespace tovrin::platform::http::detail {

class Transfer;

struct SessionCore {
    SessionCore(asio::any_io_executor executor, SessionConfiguration configuration,
                std::shared_ptr<SessionDelegate> delegate)
        : configuration(std::move(configuration)), delegate(std::move(delegate)),
          driver(MultiDriver::make(executor)), deadlines(std::make_shared<TransferDeadlines>(std::move(executor)))
    {
    }

    SessionConfiguration configuration;
    // Declared before the driver: the TLS contexts of the driver's connections refer to it.
    std::shared_ptr<SessionDelegate> delegate;
    std::shared_ptr<MultiDriver> driver;
    EasyHandles easyHandles;
    std::shared_ptr<TransferDeadlines> deadlines;
    std::vector<std::weak_ptr<Transfer>> transfers;
    bool invalidated = false;
};

}
