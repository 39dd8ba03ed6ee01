#include "app/interface/shell/X11Connection.h"

#include <QGuiApplication>

namespace tovrin::interface {

xcb_connection_t* x11Connection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // The offscreen platform answers for X11 too, without a connection.
    return x11 ? x11->connection() : nullptr;
}

}
