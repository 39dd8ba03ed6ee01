#include "bench/app/interface/views/InterfaceBench.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace tovrin::bench {

std::string rendererName(QQuickWindow& window)
{
    auto* renderer = window.rendererInterface();
    if (!renderer || renderer->graphicsApi() == QSGRendererInterface::Software)
        return "software";
    if (renderer->graphicsApi() != QSGRendererInterface::OpenGL)
        return "rhi";
    // The driver's name, from a context of our own: the window's is current only while it draws.
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return "opengl";
    std::string name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    context.doneCurrent();
    return name;
}

}
