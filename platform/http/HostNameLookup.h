#pragma once

// Internal to platform/http: the name lookup of one transfer.
#include "core/Asio.h"

#include <functional>
#include <memory>
#include <string>

namespace tovrin::platform::http::detail {

// Looks a URL's host name up on the process's lookup threads: curl's own resolver takes a thread
// a transfer and, when the transfer ends first, leaves it behind in the lookup. Answers on the
// executor the entry curl takes for CURLOPT_RESOLVE ("host:port:address,…"), empty when the name
// has no address; never once the lookup is destroyed.
class HostNameLookup {
public:
    using Answer = std::move_only_function<void(std::string entry)>;

    // Whether `host` is a name to look up rather than an address.
    static bool needed(const std::string& host);

    HostNameLookup(asio::any_io_executor executor, std::string host, int port, Answer answer);
    // On the executor's thread. A lookup already begun runs to its end on its thread, unheard.
    ~HostNameLookup();
    HostNameLookup(const HostNameLookup&) = delete;
    HostNameLookup& operator=(const HostNameLookup&) = delete;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<void> ticket_;
};

}
