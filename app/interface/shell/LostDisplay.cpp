#include "app/interface/shell/LostDisplay.h"

#include "app/interface/shell/InterfaceLogger.h"
#include "app/interface/shell/X11Connection.h"

#include <QtGlobal>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>

#include <unistd.h>

namespace tovrin::interface {

namespace {

// The connection whose loss ends the process; none once the application object lets it go.
std::atomic<xcb_connection_t*> watched{nullptr};
QtMessageHandler qtHandler = nullptr;

[[noreturn]] void endForLostDisplay()
{
    static std::atomic_flag ending;
    if (ending.test_and_set()) {
        // Another thread is ending the process; this one must not run anything meanwhile.
        for (;;)
            ::pause();
    }
    interfaceLogger().notice("The display has gone; ending");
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
    qtHandler(type, context, message);
}

}

LostDisplay::LostDisplay()
{
    auto* connection = x11Connection();
    if (!connection)
        return;
    watched = connection;
    XSetIOErrorHandler(onBrokenConnection);
    qtHandler = qInstallMessageHandler(onQtMessage);
    // Should logging rules silence Qt's warning, its exit() comes here before the exit handlers
    // registered earlier, which are most of them.
    [[maybe_unused]] static const bool registered = std::atexit([] {
        if (displayLost())
            endForLostDisplay();
    }) == 0;
}

LostDisplay::~LostDisplay()
{
    if (!watched.exchange(nullptr))
        return;
    qInstallMessageHandler(qtHandler);
}

}
