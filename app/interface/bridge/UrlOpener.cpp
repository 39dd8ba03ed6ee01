/*
 * Passes URLs to QDesktopServices through one shared opener, and drops the success flag that
 * openUrl() returns.
 */
#include "app/interface/bridge/UrlOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace tovrin::interface {

namespace {

class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

}

UrlOpener& UrlOpener::desktop()
{
    static DesktopUrlOpener opener;
    return opener;
}

}
