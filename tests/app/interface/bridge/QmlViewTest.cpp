/*
 * Holds one view at a time in a test's window and turns warnings logged meanwhile into a failure.
 * Qt's message handler is a plain function, so it reaches the running fixture's list through
 * file-level pointers; two fixtures must not be alive at once. Both ways of loading end in
 * place(), which owns the object, puts it in the scene and settles it.
 */
#include "tests/app/interface/bridge/QmlViewTest.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QtGlobal>

namespace tovrin::interface::testing {

namespace {

QStringList* collected = nullptr;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& where, const QString& message)
{
    if (collected && type != QtDebugMsg && type != QtInfoMsg)
        collected->append(message);
    if (previous)
        previous(type, where, message);
}

}

QmlViewTest::QmlViewTest()
{
    collected = &warnings;
    previous = qInstallMessageHandler(collect);
    context.install(engine);
    window.resize(420, 800);
}

QmlViewTest::~QmlViewTest()
{
    // The view goes while the handler still collects, so warnings from its teardown fail the test
    // too.
    view_.reset();
    settle();
    qInstallMessageHandler(previous);
    collected = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

QQuickItem* QmlViewTest::load(const QUrl& url, const QVariantMap& properties)
{
    QQmlComponent component(&engine, url);
    return place(component.createWithInitialProperties(properties));
}

QQuickItem* QmlViewTest::loadText(const QByteArray& qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/TestView.qml")));
    auto* made = component.create();
    if (!made)
        ADD_FAILURE() << component.errorString().toStdString();
    return place(made);
}

QQuickItem* QmlViewTest::place(QObject* made)
{
    // Ownership is taken before the type check, so an object that is no item is still deleted
    // later.
    view_.reset(made);
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        ADD_FAILURE() << "the view could not be made as an item";
        return nullptr;
    }
    item->setParentItem(window.contentItem());
    settle();
    return item;
}

std::vector<QQuickItem*> QmlViewTest::itemsNamed(QQuickItem* root, const char* objectName)
{
    std::vector<QQuickItem*> found;
    for (auto* child : root->childItems()) {
        if (child->objectName() == QLatin1String(objectName))
            found.push_back(child);
        auto below = itemsNamed(child, objectName);
        found.insert(found.end(), below.begin(), below.end());
    }
    return found;
}

void QmlViewTest::settle()
{
    for (int round = 0; round < 3; ++round) {
        // processEvents() alone can leave deleteLater() objects alive, so their deletions are sent
        // first; the further rounds pick up what earlier ones posted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void QmlViewTest::publish(const StateSnapshot& snapshot)
{
    bridge.state = snapshot;
    Q_EMIT context.snapshotChanged();
    settle();
}

}
