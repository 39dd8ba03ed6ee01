/*
 * Runs a GLib main loop on its own thread and feeds it through a locked queue. invoke() appends
 * work and asks GLib for one turn of runNext(), which takes the oldest piece; invokeAndWait() adds
 * a wait on top. The destructor's quit travels through the same queue.
 */
#include "platform/netfs/MainContextThread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace tovrin::platform::netfs {

MainContextThread::MainContextThread(const std::string& name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE))
{
    thread_ = std::thread([this, name] {
        // Linux refuses a longer name instead of cutting it.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
}

MainContextThread::~MainContextThread()
{
    // Quit from within the loop: a quit before the loop runs would be lost.
    invoke([loop = loop_] { g_main_loop_quit(loop); });
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void MainContextThread::invoke(std::move_only_function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    // One turn for each piece of work; the turns run in order, so each takes the oldest.
    g_main_context_invoke(context_, &MainContextThread::runNext, this);
}

gboolean MainContextThread::runNext(gpointer self)
{
    auto* thread = static_cast<MainContextThread*>(self);
    std::move_only_function<void()> work;
    {
        std::lock_guard lock(thread->mutex_);
        work = std::move(thread->work_.front());
        thread->work_.pop_front();
    }
    // Run with the lock released, so that the work may itself call invoke().
    work();
    return G_SOURCE_REMOVE;
}

void MainContextThread::invokeAndWait(const std::function<void()>& work)
{
    // Waiting on the loop's own thread would block the loop that has to run the work.
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    invoke([&] {
        work();
        std::lock_guard lock(mutex);
        done = true;
        // Notified under the lock, so the waiter cannot return and destroy these locals during the
        // call.
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

}
