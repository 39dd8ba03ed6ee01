#include "tests/support/ProcessLoop.h"

#include <memory>

namespace tovrin::testing {

boost::asio::io_context& processLoop()
{
    // Never destroyed, like the sessions bound to it.
    static boost::asio::io_context& loop = *std::make_unique<boost::asio::io_context>().release();
    return loop;
}

}
