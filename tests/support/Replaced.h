#pragma once

#include <type_traits>
#include <utility>

namespace tovrin::testing {

// One of the process's defaults (the main bundle, the log's sink, the system keychain…) replaced
// for the object's lifetime: `put` takes `replacement` at once and `restored` as the object goes,
// also when the test ends early at a failed assertion. All tests of a binary may share one
// process, so a replacement left behind would answer for every test after it.
template <typename Value>
class Replaced {
public:
    Replaced(void (*put)(Value), std::type_identity_t<Value> replacement, std::type_identity_t<Value> restored = {})
        : put_(put), restored_(std::move(restored))
    {
        put_(std::move(replacement));
    }
    ~Replaced() { put_(std::move(restored_)); }
    Replaced(const Replaced&) = delete;
    Replaced& operator=(const Replaced&) = delete;

private:
    void (*put_)(Value);
    Value restored_;
};

}
