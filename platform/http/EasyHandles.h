#pragma once

// Internal to platform/http: the easy handles a session's finished transfers left behind.
#include <curl/curl.h>

#include <vector>

namespace tovrin::platform::http::detail {

// A handle given back is reset to curl's defaults, so no option of one request leaks into the
// next, but it keeps the buffers and caches curl grew in it: the next transfer starts warm.
class EasyHandles {
public:
    EasyHandles() = default;
    ~EasyHandles();
    EasyHandles(const EasyHandles&) = delete;
    EasyHandles& operator=(const EasyHandles&) = delete;

    // An idle handle, or a new one; nullptr when curl cannot make one.
    CURL* take();
    // Takes back a handle that is in no multi handle.
    void giveBack(CURL* easy);

private:
    std::vector<CURL*> idle_;
};

}
