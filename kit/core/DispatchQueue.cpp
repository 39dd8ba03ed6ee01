#include "kit/core/DispatchQueue.h"

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace tovrin {

namespace {

// Blocking work (getaddrinfo, mounts, SQLite) waits more than it computes, so the pool is
// larger than the machine's cores.
asio::thread_pool& workers()
{
    static asio::thread_pool pool(std::max(8u, 2 * std::thread::hardware_concurrency()));
    return pool;
}

}

DispatchQueue DispatchQueue::serial(std::string label)
{
    return DispatchQueue(std::move(label), asio::make_strand(workers().get_executor()));
}

DispatchQueue DispatchQueue::concurrent(std::string label)
{
    return DispatchQueue(std::move(label), workers().get_executor());
}

}
