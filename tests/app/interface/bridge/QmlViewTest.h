#pragma once

#include "app/interface/bridge/ViewContext.h"
#include "tests/app/interface/bridge/FakeStateBridge.h"
#include "tests/app/interface/bridge/ManualTimers.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tovrin::interface::testing {

// Loads the real views into a window of the test's own on a fake bridge and manual timers; any
// warning Qt or QML reports while the test runs fails it.
class QmlViewTest : public ::testing::Test {
protected:
    QmlViewTest();
    ~QmlViewTest() override;

    // Makes the view at `url` (qrc:/qt-project.org/imports/Tovrin/…) with these initial properties
    // and puts it in the window; fails the test when it cannot be made.
    QQuickItem* load(const QUrl& url, const QVariantMap& properties = {});
    // The same for QML text, as if it were a file beside the views.
    QQuickItem* loadText(const QByteArray& qml);
    // Lets the view settle: pending events, deferred deletions and bindings.
    void settle();
    // Tells the views that the bridge's snapshot changed, then settles.
    void publish(const StateSnapshot& snapshot);

    // An object of the view by its objectName.
    template <typename T = QObject>
    T* find(const char* objectName) const
    {
        if (!view_)
            return nullptr;
        if (view_->objectName() == QLatin1String(objectName))
            return qobject_cast<T*>(view_.get());
        return view_->findChild<T*>(QString::fromLatin1(objectName));
    }

    // The items below `root` in the visual tree with this objectName, in tree order: a Repeater's
    // delegates are not its QObject children.
    static std::vector<QQuickItem*> itemsNamed(QQuickItem* root, const char* objectName);

    FakeStateBridge bridge;
    ManualTimers timers;
    ViewContext context{bridge, timers};
    QQmlEngine engine;
    QQuickWindow window;
    QStringList warnings;

private:
    QQuickItem* place(QObject* made);

    std::unique_ptr<QObject> view_;
};

}
