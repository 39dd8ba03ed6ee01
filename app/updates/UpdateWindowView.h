#pragma once

#include "app/updates/UpdateWindowController.h"

#include <QObject>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace tovrin::updates {

// The QML window (qml/UpdateWindow.qml) of one update window controller.
class UpdateWindowView final : public QObject {
    Q_OBJECT

public:
    UpdateWindowView(std::shared_ptr<QQmlEngine> engine, UpdateWindowController& controller);
    ~UpdateWindowView() override;

    // Null when the QML did not load; why is logged.
    QQuickWindow* window() const;

    // Views that share one QML engine, made with the first of them and kept by the factory.
    static UpdateWindowController::ViewFactory factory();

private:
    void centre();

    std::shared_ptr<QQmlEngine> engine_;
    std::unique_ptr<QObject> window_;
};

}
