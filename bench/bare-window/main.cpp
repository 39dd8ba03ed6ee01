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
// one plain item shown, in the same run.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &engine, [](QObject* created) {
        if (auto* window = qobject_cast<QQuickWindow*>(created))
            markFirstFrame(*window);
    });
    engine.loadData("import QtQuick\n"
                    "Window { visible: true; width: 420; height: 360\n"
                    "    Rectangle { anchors.fill: parent; color: \"#202024\" } }");
    return application.exec();
}
