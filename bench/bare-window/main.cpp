#include <QGuiApplication>
#include <QQmlApplicationEngine>

// The yardstick of the panel's memory and wakeups: the smallest Qt Quick window, in the same run.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { visible: true; width: 420; height: 360; color: \"#202024\" }");
    return application.exec();
}
