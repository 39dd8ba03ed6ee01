#include "app/interface/bridge/UrlOpener.h"

#include "platform/desktop/OpenWithDesktop.h"

#include <QUrl>

namespace tovrin::interface {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    // Not Qt's opener, which would pass this process's core limit on to what it starts.
    void open(const QUrl& url) override
    {
        if (url.isValid() && !url.scheme().isEmpty())
            platform::desktop::openWithDesktop(url.toString(QUrl::FullyEncoded).toStdString());
    }
};

}

UrlOpener& UrlOpener::desktop()
{
    static DesktopUrlOpener opener;
    return opener;
}

}
