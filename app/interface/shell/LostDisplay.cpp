#include "app/interface/shell/LostDisplay.h"

#include "app/interface/shell/InterfaceLogger.h"
#include "app/interface/shell/X11Connection.h"

#include <QString>
#include <QtGlobal>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace tovrin::interface {

namespace {

// The connection whose loss ends the process; none once the application object lets it go.
std::atomic<xcb_connection_t*> watched{nullptr};
// What the end does first, while its LostDisplay lives.
std::atomic<const std::function<void()>*> first{nullptr};
// The handler this one replaced, read by whichever thread logs.
std::atomic<QtMessageHandler> qtHandler{nullptr};

[[noreturn]] void endForLostDisplay()
{
    static std::atomic_flag ending;
    if (ending.test_and_set()) {
        // Another thread is ending the process; this one must not run anything meanwhile.
        for (;;)
            ::pause();
    }
    interfaceLogger().notice("The display has gone; ending");
    if (const auto* act = first.load(); act && *act)
        (*act)();
    // No exit handler runs: the other threads are still working with what they would destroy.
    ::_exit(1);
}

bool displayLost()
{
    auto* connection = watched.load();
    return connection && xcb_connection_has_error(connection);
}

// Xlib's end for a broken connection, on whichever thread made the call that found it.
int onBrokenConnection(Display*)
{
    endForLostDisplay();
}

// Qt warns on the GUI thread of a broken connection before it calls exit() there.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (displayLost())
        endForLostDisplay();
    if (const auto handler = qtHandler.load())
        handler(type, context, message);
    else
        std::fputs(qPrintable(qFormatLogMessage(type, context, message) + u'\n'), stderr);
}

}

LostDisplay::LostDisplay()
{
    auto* connection = x11Connection();
    if (!connection)
        return;
    watched = connection;
    XSetIOErrorHandler(onBrokenConnection);
    // Qt tells the handler it replaces only by installing this one, and another thread may log
    // at that moment: until the replaced one is stored, a message is written as Qt writes it.
    qtHandler = qInstallMessageHandler(onQtMessage);
    // Should logging rules silence Qt's warning, its exit() comes here before the exit handlers
    // registered earlier, which are most of them.
    [[maybe_unused]] static const bool registered = std::atexit([] {
        if (displayLost())
            endForLostDisplay();
    }) == 0;
}

void LostDisplay::doFirst(std::function<void()> act)
{
    first = nullptr;
    first_ = std::move(act);
    first = &first_;
}

LostDisplay::~LostDisplay()
{
    first = nullptr;
    if (!watched.exchange(nullptr))
        return;
    qInstallMessageHandler(qtHandler.exchange(nullptr));
}

}
