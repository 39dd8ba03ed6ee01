#include "app/interface/shell/LaunchCheckAnswer.h"

#include "app/interface/bridge/Timers.h"
#include "app/interface/shell/InstanceServer.h"
#include "platform/updates/LaunchCheck.h"

#include <QApplication>
#include <QFile>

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
    const auto server = InstanceServer::listen(QFile::decodeName(socket.c_str()), Timers::real());
    if (!server)
        return 1;
    // Queued, so that the answer is written first.
    QObject::connect(server.get(), &InstanceServer::reopenRequested, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    return application.exec();
}

}
