#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace tovrin::interface {

// The application's connection to the X server; none off X11.
xcb_connection_t* x11Connection();

// An answer of the X server, freed as xcb asks.
template <typename Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
XcbReply<Reply> owned(Reply* reply)
{
    return XcbReply<Reply>(reply, &std::free);
}

}
