#pragma once

#include <QPoint>
#include <QQuickView>
#include <QSize>
#include <QUrl>

namespace tovrin::interface {

class ViewContext;

// The window of the popup: frameless, above other windows, out of the taskbar, transparent
// outside its rounded shape, named after the app for screen readers. It is made the first time it
// is asked for, its QML built with it, and kept while hidden. Escape hides it as it would a popup,
// once no dialog of it is open to take the key first; Menu and Shift+F10 ask for the tray's menu.
class PopupPanel final : public QQuickView {
    Q_OBJECT

public:
    static constexpr int cornerRadius = 34;

    // The panel's root view, PanelRoot.
    static QUrl rootView();

    // Loads `root`; its view models find the state through `context`, which must outlive the panel.
    explicit PopupPanel(const QUrl& root = rootView(), ViewContext* context = nullptr);

    // The root's implicit size, else the size its content takes; empty before anything is laid out.
    QSize contentSize() const;
    // Lays the content out now, as a frame would, so that contentSize() tells what it shows.
    void layOutContent();
    // Whether a dialog of the panel is open (its root's `sheetOpen`): losing focus must not hide it then.
    bool hasSheet() const;

signals:
    void contentSizeChanged();
    // The tray menu, at `where` on the screen: a right click on the panel's background, for
    // desktops without a tray, or its keys, for the keyboard.
    void menuRequested(QPoint where, bool byKeyboard);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void menuClicked();
};

}
