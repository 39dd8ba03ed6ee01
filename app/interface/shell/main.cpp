#include "app/interface/shell/AppDelegate.h"
#include "app/interface/shell/DisplayPlatform.h"
#include "app/interface/shell/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv)
{
    using namespace tovrin::interface;
    chooseDisplayPlatform();
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Tovrin"));
    // Closing About or the update window leaves the tray icon running.
    application.setQuitOnLastWindowClosed(false);
    auto instance = SingleInstance::claim();
    if (!instance)
        return 0;
    AppDelegate delegate(application.arguments(), std::move(instance));
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
