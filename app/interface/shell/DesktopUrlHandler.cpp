/*
 * Registers one object as Qt's handler for a few URL schemes while it exists, and passes each URL
 * on to the desktop's opener.
 */
#include "app/interface/shell/DesktopUrlHandler.h"

#include "platform/desktop/OpenWithDesktop.h"

#include <QDesktopServices>
#include <QUrl>

namespace tovrin::interface {

namespace {

// What the application opens: device pages, release notes, and the shares' folders.
constexpr const char* schemes[] = {"http", "https", "file"};

}

DesktopUrlHandler::DesktopUrlHandler()
{
    // Qt calls the slot by this name, so renaming `open` would still compile but break the
    // handler.
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

DesktopUrlHandler::~DesktopUrlHandler()
{
    for (const char* scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void DesktopUrlHandler::open(const QUrl& url)
{
    const QString opened = url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded);
    platform::desktop::openWithDesktop(opened.toStdString());
}

}
