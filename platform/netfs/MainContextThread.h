#pragma once

// Internal to the GIO backend: GLib stays out of the public headers.

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tovrin::platform::netfs {

// A GLib main context run by a thread of its own: the one thread where a backend's GIO objects
// live, their signals arrive and their callbacks run.
class MainContextThread {
public:
    // `name` names the thread (at most 15 characters).
    explicit MainContextThread(const std::string& name);
    // Ends the loop after the work invoked before and joins the thread.
    ~MainContextThread();
    MainContextThread(const MainContextThread&) = delete;
    MainContextThread& operator=(const MainContextThread&) = delete;

    GMainContext* context() const { return context_; }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs `work` on the thread after the work invoked before; at once when called on it.
    void invoke(std::move_only_function<void()> work);
    // Runs `work` on the thread and waits for it.
    void invokeAndWait(const std::function<void()>& work);

private:
    static gboolean runNext(gpointer self);

    GMainContext* context_;
    GMainLoop* loop_;
    // The work waiting for the thread. Handed over under a lock of our own, not only through
    // GLib, so that every tool that checks threads sees the hand-over.
    std::mutex mutex_;
    std::deque<std::move_only_function<void()>> work_;
    std::thread thread_;
};

}
