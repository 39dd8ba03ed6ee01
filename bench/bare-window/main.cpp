#include "app/interface/bridge/BreathingObject.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

// When TOVRIN_FIRST_FRAME_LOG names a file, the moment of the first frame on screen goes there:
// nanoseconds of the steady clock, which is the machine's, so the starter can subtract its own
// moment of starting the program.
void markFirstFrame(QQuickWindow& window)
{
    const auto file = qEnvironmentVariable("TOVRIN_FIRST_FRAME_LOG");
    if (file.isEmpty())
        return;
    auto marked = std::make_shared<std::atomic<bool>>(false);
    // Direct: the frame's own moment, on the render thread where there is one.
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [file, marked] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        if (marked->exchange(true))
            return;
        QFile log(file);
        if (log.open(QIODevice::WriteOnly | QIODevice::Text))
            log.write(QByteArray::number(qint64(std::chrono::nanoseconds(now).count())) + '\n');
    }, Qt::DirectConnection);
}

}

// The yardstick of the panel's memory, wakeups and first frame: the smallest Qt Quick window,
// which only clears to its colour, in the same run. With --breathing it also shows the device
// page's status badge, the application's own file, breathing as it does on the page, and
// --height=N makes it that high: the yardstick of what a panel of that size at rest costs, which
// draws nothing but the badge over its clear.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    const auto arguments = application.arguments();
    const bool breathing = arguments.contains(QStringLiteral("--breathing"));
    // The one type of the application's that the badge uses, without the rest of its module.
    if (breathing)
        qmlRegisterType<tovrin::interface::BreathingObject>("Tovrin", 1, 0, "Breathing");
    QByteArray height("360");
    for (const auto& argument : arguments)
        if (argument.startsWith(QStringLiteral("--height=")))
            height = QByteArray::number(argument.mid(9).toInt());
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [](QObject* created) {
        if (auto* window = qobject_cast<QQuickWindow*>(created))
            markFirstFrame(*window);
    });
    const QByteArray badge = breathing ? QByteArray("    Loader { x: 234; y: 36; source: \"" TOVRIN_STATUS_BADGE_VIEW "\"\n"
                                                    "        onLoaded: item.style = { text: \"connected\", icon: \"\",\n"
                                                    "                                 ringColor: Qt.rgba(0, 208 / 255, 97 / 255, 1) } }\n")
                                       : QByteArray();
    engine.loadData("import QtQuick\n"
                    "Window { visible: true; width: 420; height: " + height + "; color: \"#202024\"\n" +
                    badge + "}");
    return application.exec();
}
