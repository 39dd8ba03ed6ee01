#include "platform/http/EasyHandles.h"

namespace tovrin::platform::http::detail {

namespace {

// Enough for the transfers a session runs side by side; more are made and dropped as needed.
constexpr std::size_t idleLimit = 8;

}

EasyHandles::~EasyHandles()
{
    for (CURL* easy : idle_)
        curl_easy_cleanup(easy);
}

CURL* EasyHandles::take()
{
    if (idle_.empty())
        return curl_easy_init();
    CURL* easy = idle_.back();
    idle_.pop_back();
    return easy;
}

void EasyHandles::giveBack(CURL* easy)
{
    if (idle_.size() >= idleLimit) {
        curl_easy_cleanup(easy);
        return;
    }
    curl_easy_reset(easy);
    idle_.push_back(easy);
}

}
