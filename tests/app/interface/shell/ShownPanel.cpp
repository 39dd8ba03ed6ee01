/*
 * Drives a real panel window for tests: it shows the panel for a snapshot, sends it keys and mouse
 * presses, lets the work they cause run out, and measures the drawn pixels of focus rings. The
 * fixture's constructor routes Qt's messages into a list through a pointer shared at file level,
 * and its destructor fails the test if the list holds any. show() builds the panel, so it must
 * come before every helper that touches it. Helpers that send input or change the state end in
 * settle(), so a test can check the result straight after.
 */
#include "tests/app/interface/shell/ShownPanel.h"

#include "app/interface/detail/DeviceDetailCalls.h"
#include "app/interface/focus/DoubleClickGuard.h"
#include "tests/app/interface/bridge/Eventually.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tovrin::interface::testing {

namespace {

// A Qt message handler is a plain function with no object of its own, so it finds the living
// fixture's list through this pointer. It holds one list, so only one fixture may live at a time.
QStringList* collected = nullptr;

// Qt's offscreen platform says so of every panel: it cuts nothing to the panel's rounded shape.
const QString noMasks = QStringLiteral("This plugin does not support setting window masks");

void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info messages are dropped here, not passed on to the previous handler.
    if (collected && type != QtDebugMsg && type != QtInfoMsg && message != noMasks)
        collected->append(message);
}

const char* const schemes[] = {"http", "https", "file"};

QPoint centreOf(QQuickItem& item)
{
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
}

// Hidden rings are gathered too: the caller is the one to judge visibility.
void collectRings(QQuickItem& item, std::vector<QQuickItem*>& rings)
{
    if (item.objectName() == QLatin1String("focusRing") || item.objectName() == QLatin1String("avatarFocusRing"))
        rings.push_back(&item);
    for (auto* child : item.childItems())
        collectRings(*child, rings);
}

}

double contrastRatio(const QColor& one, const QColor& other)
{
    const auto luminance = [](const QColor& colour) {
        // Turns an sRGB channel into linear light: 0.5 becomes about 0.214.
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    const double first = luminance(one);
    const double second = luminance(other);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QQuickItem* child(QQuickItem& item, const char* objectName)
{
    // Depth first: a match inside an earlier sibling wins over a later sibling itself. Hidden
    // items count as well.
    for (auto* below : item.childItems()) {
        if (below->objectName() == QLatin1String(objectName))
            return below;
        if (auto* found = child(*below, objectName))
            return found;
    }
    return nullptr;
}

DesktopUrls::DesktopUrls()
{
    // Qt calls the slot by its name, so renaming open() must change this string too.
    for (const char* scheme : schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

DesktopUrls::~DesktopUrls()
{
    for (const char* scheme : schemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

ShownPanel::ShownPanel()
{
    collected = &warnings_;
    previous_ = qInstallMessageHandler(collect);
    DeviceDetailCalls::install(&calls);
    // As the application's windows take double clicks.
    installDoubleClickGuard();
}

ShownPanel::~ShownPanel()
{
    // The panel goes while messages are still collected and the scripted calls still installed, so
    // a warning from its teardown fails the test as well.
    panel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    DeviceDetailCalls::install(nullptr);
    qInstallMessageHandler(previous_);
    collected = nullptr;
    EXPECT_TRUE(warnings_.isEmpty()) << warnings_.join('\n').toStdString();
}

void ShownPanel::show(const StateSnapshot& snapshot)
{
    bridge.state = snapshot;
    // The device calls reach a device where the state says it is.
    for (const auto& [id, answers] : snapshot.answers)
        if (answers.target)
            calls.targets.insert_or_assign(id, *answers.target);
    panel = std::make_unique<PopupPanel>(PopupPanel::rootView(), &context);
    // The panel is also the connection's context, so the connection ends with it.
    QObject::connect(panel.get(), &PopupPanel::contentSizeChanged, panel.get(), [this] { place(); });
    place();
    panel->show();
    panel->requestActivate();
    // A failed ASSERT leaves only this method; the calling test runs on unless it checks for the
    // failure.
    ASSERT_TRUE(eventually([&] { return panel->isExposed() && panel->isActive(); })) << "the panel did not show";
    settle();
}

void ShownPanel::relist(const StateSnapshot& snapshot)
{
    // Only the snapshot changes: the scripted calls' targets are not updated here as they are in
    // show().
    bridge.state = snapshot;
    Q_EMIT context.snapshotChanged();
    settle();
}

void ShownPanel::showAgain()
{
    panel->hide();
    settle();
    panel->show();
    panel->requestActivate();
    ASSERT_TRUE(eventually([&] { return panel->isExposed() && panel->isActive(); })) << "the panel did not show again";
    settle();
}

void ShownPanel::place()
{
    const auto size = panel->contentSize();
    const auto frame = placePanel(iconAnchor(icon, {desktopScreen}).value(), size.width(), size.height());
    panel->setGeometry(frame.x, frame.y, frame.width, frame.height);
}

void ShownPanel::settle()
{
    // One round's events may ask for work that the next round has to run. The bound is fixed, so a
    // chain that needs more than four rounds is left unfinished.
    for (int round = 0; round < 4; ++round) {
        bridge.settle();
        // processEvents() outside a running event loop leaves deleteLater() objects alone, so they
        // are deleted explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

void ShownPanel::wait(std::chrono::milliseconds by)
{
    timers.advance(by);
    settle();
}

void ShownPanel::press(int key, Qt::KeyboardModifiers modifiers)
{
    // Printable keys carry lower-case text, even with Shift: Qt::Key_A gives "a". Keys outside
    // that range, such as Return, carry none.
    const QString text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde ? QString(QChar(key)).toLower() : QString();
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(panel.get(), &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(panel.get(), &up);
    settle();
}

void ShownPanel::type(const QString& text)
{
    for (const QChar character : text) {
        // Qt's key codes for letters are those of the capitals, while the text keeps its case: 'd'
        // is sent as Key_D with "d".
        QKeyEvent down(QEvent::KeyPress, character.toUpper().unicode(), Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(panel.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, character.toUpper().unicode(), Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(panel.get(), &up);
    }
    settle();
}

void ShownPanel::pressMouse(QQuickItem& item, bool releasedAway)
{
    QTest::mousePress(panel.get(), Qt::LeftButton, Qt::NoModifier, centreOf(item));
    // The centre is worked out anew, so the release follows an item that the press has moved.
    QTest::mouseRelease(panel.get(), Qt::LeftButton, Qt::NoModifier, releasedAway ? QPoint(1, 1) : centreOf(item));
    settle();
}

QString ShownPanel::focusedName() const
{
    auto* item = focused();
    if (!item)
        return {};
    // A field's text is what was typed into it.
    if (item->inherits("QQuickTextInput"))
        return item->objectName();
    return item->property("text").toString();
}

QString ShownPanel::focusedControl() const
{
    auto* item = focused();
    if (!item)
        return {};
    // A field's typed text is left out, so it falls through to the objectName, as does a control
    // with empty text.
    const auto text = item->inherits("QQuickTextInput") ? QString() : item->property("text").toString();
    return text.isEmpty() ? item->objectName() : text;
}

QImage ShownPanel::picture()
{
    return panel->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void ShownPanel::expectRingShown(QQuickItem& ring)
{
    ASSERT_TRUE(ring.isVisible()) << "the focused control shows no ring";
    const QRectF shape = ring.mapRectToScene(QRectF(0, 0, ring.width(), ring.height()));
    // Scene coordinates serve as pixel positions below, which holds at a device pixel ratio of 1.
    // A ring whose left edge is at 20 is sampled at x = 21, and its surroundings at 23 and 19.
    const QImage shown = picture();
    const QColor wanted = ring.property("ringColor").value<QColor>();
    // On the ring's left side, half way down, where no corner rounds it away; and just inside and
    // outside it, what the ring is drawn against.
    const QPoint onRing(qRound(shape.left()) + 1, qRound(shape.center().y()));
    ASSERT_TRUE(shown.rect().contains(onRing)) << "the ring lies outside the panel";
    const QColor pixel = QColor::fromRgba(shown.pixel(onRing));
    for (const auto& [drawn, expected] : std::array{std::pair{pixel.red(), wanted.red()}, std::pair{pixel.green(), wanted.green()},
                                                    std::pair{pixel.blue(), wanted.blue()}})
        EXPECT_NEAR(drawn, expected, 12) << "at " << onRing.x() << "," << onRing.y() << ": " << pixel.name().toStdString();
    for (const auto& [side, beside] : {std::pair{"inside", onRing + QPoint(2, 0)}, std::pair{"outside", onRing - QPoint(2, 0)}}) {
        // A ring at the panel's very edge has nothing drawn outside it to compare with.
        if (!shown.rect().contains(beside))
            continue;
        const QColor behind = QColor::fromRgba(shown.pixel(beside));
        EXPECT_GE(contrastRatio(pixel, behind), 3.0)
            << "the ring " << pixel.name().toStdString() << " does not stand out from " << behind.name().toStdString()
            << " " << side << " it";
    }
}

void ShownPanel::expectNoRingShown()
{
    std::vector<QQuickItem*> rings;
    collectRings(*panel->contentItem(), rings);
    for (auto* ring : rings)
        EXPECT_FALSE(ring->isVisible()) << "a ring shows on " << ring->parentItem()->property("text").toString().toStdString();
}

}
