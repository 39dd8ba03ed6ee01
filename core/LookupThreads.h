#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tovrin {

// A few threads of their own for lookups that cannot be interrupted once begun (getaddrinfo, which
// multicast DNS may hold for seconds). A lookup that hangs holds one of these threads and nothing
// else; one whose caller dropped its ticket before a thread took it up never runs. Nothing waits
// for these threads, the process's exit included.
class LookupThreads {
public:
    LookupThreads(std::size_t threadCount, std::string threadName);
    // Threads still busy end once their lookup does.
    ~LookupThreads();
    LookupThreads(const LookupThreads&) = delete;
    LookupThreads& operator=(const LookupThreads&) = delete;

    // The process's name lookups.
    static LookupThreads& nameLookups();

    // Runs `lookup` on one of the threads, in the order queued, while the ticket lives; dropping
    // the ticket abandons a lookup that has not begun. `lookup` hands its answer on itself.
    [[nodiscard]] std::shared_ptr<void> run(std::move_only_function<void()> lookup);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

}
