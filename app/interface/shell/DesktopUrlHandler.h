#pragma once

#include <QObject>

class QUrl;

namespace tovrin::interface {

// Takes the application's web addresses and folders from Qt's opener for as long as it lives, and
// hands them to the desktop's own: the browser or file manager that starts gets the user's core
// limit, where Qt's opener would pass on the one this process keeps for its secrets.
class DesktopUrlHandler final : public QObject {
    Q_OBJECT

public:
    DesktopUrlHandler();
    ~DesktopUrlHandler() override;

public slots:
    void open(const QUrl& url);
};

}
