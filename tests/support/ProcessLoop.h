#pragma once

#include <boost/asio/io_context.hpp>

namespace tovrin::testing {

// One main loop for the whole test process, for tests that use the client's process-wide plain
// sessions: those keep the executor of their first use, so a loop of one test would leave them
// on a destroyed loop in the next.
boost::asio::io_context& processLoop();

}
