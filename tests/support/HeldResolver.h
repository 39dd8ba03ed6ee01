#pragma once

#include "kit/devices/IPv4HostLookup.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace tovrin::testing {

// A resolver that blocks until the test lets it answer. What the resolver thread touches is
// shared, so it may outlive the test.
class HeldResolver {
public:
    using Addresses = std::vector<std::string>;

    ~HeldResolver() { release({}); }

    IPv4HostLookup::Resolver resolver()
    {
        return [calls = calls_, answer = answer_](const std::string&) {
            calls->fetch_add(1);
            return answer.get();
        };
    }

    void release(Addresses addresses)
    {
        if (!released_.exchange(true))
            promise_.set_value(std::move(addresses));
    }

    int calls() const { return calls_->load(); }

private:
    std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
    std::promise<Addresses> promise_;
    std::shared_future<Addresses> answer_ = promise_.get_future().share();
    std::atomic<bool> released_ = false;
};

}
