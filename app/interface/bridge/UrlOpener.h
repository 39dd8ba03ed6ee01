#pragma once

class QUrl;

namespace tovrin::interface {

// Hands a URL to the desktop: a web address to the browser, a local folder to the file manager.
// Failures are not reported.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual void open(const QUrl& url) = 0;

    // The desktop's handlers, for the application.
    static UrlOpener& desktop();
};

}
