#pragma once

#include <functional>

namespace tovrin::interface {

// While it lives, a lost connection to the X server (the desktop session has ended) ends the
// process at once with status 1, once, whichever thread finds it first. Qt's own handling runs
// exit() from the GUI thread and from the render thread at the same time, whose exit handlers
// then tear down what the other still uses. Nothing is left half-written: every file the
// application writes is replaced whole, by a rename, and every secret is one call of the secret
// service. Off X11 it does nothing.
class LostDisplay {
public:
    // Once the application object has its connection; destroyed before that object.
    LostDisplay();
    ~LostDisplay();
    // What the end does first, on the thread that found the loss, while the others run on: it
    // must be safe there (the update that waits for the quit goes to its helper).
    void doFirst(std::function<void()> act);
    LostDisplay(const LostDisplay&) = delete;
    LostDisplay& operator=(const LostDisplay&) = delete;

private:
    std::function<void()> first_;
};

}
