#include "app/interface/shell/LaunchCheckAnswer.h"

#include "app/interface/bridge/Timers.h"
#include "app/interface/shell/AppDelegate.h"
#include "app/interface/shell/InstanceServer.h"
#include "app/interface/shell/SingleInstance.h"
#include "platform/updates/LaunchCheck.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <array>

namespace tovrin::interface {

static_assert(InstanceServer::heardAnswer == platform::updates::launchCheckAnswer);

std::optional<std::string> launchCheckSocket(int argc, char** argv)
{
    if (argc == 3 && argv[1] == platform::updates::launchCheckArgument)
        return argv[2];
    return std::nullopt;
}

int answerLaunchCheck(char* program, const std::string& socket)
{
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
    std::unique_ptr<InstanceServer> server;
    // Listening only once the start went through, the check's answer says that it did.
    AppDelegate delegate(application.arguments(), nullptr, [&](bool started) {
        if (started)
            server = InstanceServer::listen(QFile::decodeName(socket.c_str()), Timers::real());
        if (!server) {
            // Told before the loop runs when the panel cannot be loaded.
            QMetaObject::invokeMethod(&application, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
            return;
        }
        // Queued, so that the answer is written first.
        QObject::connect(server.get(), &InstanceServer::reopenRequested, &application, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    });
    delegate.applicationDidFinishLaunching();
    const int status = application.exec();
    delegate.quit();
    return status;
}

}
