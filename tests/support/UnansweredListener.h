#pragma once

#include <string>

namespace tovrin::testing {

// A listener on 127.0.0.1 whose queue is full: a connection to it stays in its connect, as one to
// an address where nothing answers does, since the listener drops every further handshake.
class UnansweredListener {
public:
    UnansweredListener();
    ~UnansweredListener();
    UnansweredListener(const UnansweredListener&) = delete;
    UnansweredListener& operator=(const UnansweredListener&) = delete;

    int port() const { return port_; }
    // Sends connections for `host` (ports 443 and 80) here.
    void serveAs(const std::string& host) const;

private:
    int listener_;
    int filling_;
    int port_ = 0;
};

}
