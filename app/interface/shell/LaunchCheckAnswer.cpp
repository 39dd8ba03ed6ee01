#include "app/interface/shell/LaunchCheckAnswer.h"

#include "app/interface/shell/AppDelegate.h"
#include "app/interface/shell/SingleInstance.h"
#include "platform/updates/LaunchCheck.h"

#include <QApplication>
#include <QTimer>

#include <fcntl.h>

#include <array>

namespace tovrin::interface {

bool launchCheckRequested(int argc, char** argv)
{
    return argc == 2 && argv[1] == platform::updates::launchCheckArgument;
}

int answerLaunchCheck(char* program)
{
    const int helper = platform::updates::answerDescriptor;
    // Nothing the check starts may answer in its place.
    if (::fcntl(helper, F_SETFD, FD_CLOEXEC) != 0)
        return 1;
    // The session may be ending, its display gone: the check shows that the version starts, not
    // that a display answers.
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    std::array<char*, 4> arguments{program, platformOption, offscreen, nullptr};
    int count = 3;
    QApplication application(count, arguments.data());
    application.setApplicationName(QStringLiteral("Tovrin"));
    application.setQuitOnLastWindowClosed(false);
    // Nobody may ever ask: a helper that ended, or a check run by hand.
    QTimer::singleShot(platform::updates::launchCheckLimit, &application, [] { QCoreApplication::exit(1); });
    AppDelegate delegate(application.arguments(), nullptr, [&](bool started) {
        if (!started) {
            // Told before the loop runs when the panel cannot be loaded.
            QMetaObject::invokeMethod(&application, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
            return;
        }
        platform::updates::answer(helper, platform::updates::launchCheckAnswer);
        QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    delegate.applicationDidFinishLaunching();
    const int status = application.exec();
    delegate.quit();
    return status;
}

}
