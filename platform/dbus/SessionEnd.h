#pragma once

#include <memory>

namespace tovrin::platform::dbus {

// While it lives, the session bus going away raises SIGTERM in the process, as the end of the
// session would: the application quits whatever it has used of the bus so far. It connects when
// made, on the calling thread, whose default GLib main context must run; without a session bus it
// watches nothing.
class SessionEnd {
public:
    SessionEnd();
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}
