#include "platform/netfs/MainContextThread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace tovrin::platform::netfs {

MainContextThread::MainContextThread(const std::string& name)
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE))
{
    thread_ = std::thread([this, name] {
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
    using Work = std::move_only_function<void()>;
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            (*static_cast<Work*>(data))();
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

void MainContextThread::invokeAndWait(const std::function<void()>& work)
{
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
        finished.notify_one();
    });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
}

}
