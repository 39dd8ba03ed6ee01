#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>

namespace tovrin::interface::testing {

// Loads one of the views into a window of its own and records every warning Qt reports while the
// test runs, so that a view with a broken binding or a missing type fails its test.
class AccessViewFixture : public ::testing::Test {
protected:
    AccessViewFixture()
    {
        recording = this;
        previousHandler = qInstallMessageHandler(&record);
        window->resize(320, 600);
        window->setColor(Qt::black);
    }

    ~AccessViewFixture() override
    {
        view.reset();
        window.reset();
        // The scene graph lets its textures go through deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qInstallMessageHandler(previousHandler);
        recording = nullptr;
    }

    void SetUp() override
    {
        for (const auto* component : {"Palette", "SectionBox", "PillButton"})
            if (!QFile::exists(QString(":/tovrin/qml/") + component + ".qml"))
                GTEST_SKIP() << "the shared component " << component << " is not built in yet";
    }

    // The view at qrc:/tovrin/qml/<name>.qml with its required properties, shown in the window.
    QQuickItem* load(const QString& name, const QVariantMap& properties)
    {
        QQmlComponent component(&engine, QUrl("qrc:/tovrin/qml/" + name + ".qml"));
        view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
        for (const auto& error : component.errors())
            warnings.append(error.toString());
        if (!view)
            return nullptr;
        view->setParentItem(window->contentItem());
        view->setWidth(window->width());
        window->show();
        return view.get();
    }

    QStringList warnings;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window = std::make_unique<QQuickWindow>();
    std::unique_ptr<QQuickItem> view;

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg && recording)
            recording->warnings.append(message);
    }

    static inline AccessViewFixture* recording = nullptr;
    QtMessageHandler previousHandler = nullptr;
};

}
