#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/detail/DeviceDetailCalls.h"
#include "app/interface/gallery/GalleryBridge.h"
#include "app/interface/gallery/GalleryFixtures.h"
#include "app/interface/gallery/GalleryHome.h"
#include "app/interface/gallery/UpdateWindowFixtures.h"
#include "app/interface/shell/PanelPlacement.h"
#include "app/interface/shell/PopupPanel.h"
#include "app/updates/TovrinUpdateUserDriver.h"
#include "app/updates/UpdateWindowView.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace {

using namespace tovrin::interface;

// Around the panel, so that its translucency and corners show.
constexpr int desktopMargin = 24;
const QColor desktopColor(58, 72, 88);

QStringList warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings.append(message);
}

void runEvents(int milliseconds)
{
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (waited.elapsed() < milliseconds);
}

// The device page's calls are the picture's scripted ones while it is taken.
class InstalledCalls {
public:
    explicit InstalledCalls(DeviceDetailCalls& calls) { DeviceDetailCalls::install(&calls); }
    ~InstalledCalls() { DeviceDetailCalls::install(nullptr); }
    InstalledCalls(const InstalledCalls&) = delete;
    InstalledCalls& operator=(const InstalledCalls&) = delete;
};

bool save(const QImage& picture, const char* name, const QDir& folder)
{
    const auto path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!picture.save(path)) {
        std::fprintf(stderr, "%s: could not write %s\n", name, qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Shows the window, lets the fixture take the user's steps and the views settle, and fits the
// window to them before and after.
void play(const gallery::GalleryFixture& fixture, gallery::GalleryBridge& bridge, QQuickItem& root, QWindow& window,
          const std::function<void()>& fit)
{
    fit();
    window.show();
    runEvents(100);
    if (fixture.prepare)
        fixture.prepare(root, bridge);
    runEvents(fixture.settleMilliseconds);
    fit();
    runEvents(100);
}

// Where the application opens its panel on a screen with no tray: at the top right, cut to the
// screen when what it shows is taller.
void place(PopupPanel& panel)
{
    const auto* screen = panel.screen();
    const auto rect = [](const QRect& of) { return PanelRect{of.x(), of.y(), of.width(), of.height()}; };
    const PanelScreen shown{rect(screen->geometry()), rect(screen->availableGeometry())};
    const auto size = panel.contentSize();
    const auto frame = placePanel(fallbackAnchor(std::nullopt, {shown}, shown), size.width(), size.height());
    panel.setGeometry(frame.x, frame.y, frame.width, frame.height);
}

// The panel as the application makes and places it, laid on a desktop so that its translucency
// and corners show.
std::optional<QImage> panelPicture(const gallery::GalleryFixture& fixture, gallery::GalleryBridge& bridge,
                                   ViewContext& context)
{
    PopupPanel panel(PopupPanel::rootView(), &context);
    auto* root = panel.rootObject();
    if (!root) {
        std::fprintf(stderr, "%s: the panel did not load\n", fixture.name);
        return std::nullopt;
    }
    QObject::connect(&panel, &PopupPanel::contentSizeChanged, &panel, [&panel] { place(panel); });
    play(fixture, bridge, *root, panel, [&] { place(panel); });

    const QImage shown = panel.grabWindow();
    QImage desktop(shown.size() + QSize(2 * desktopMargin, 2 * desktopMargin), QImage::Format_RGB32);
    desktop.fill(desktopColor);
    QPainter painter(&desktop);
    // The window system cuts the panel to its mask; a grab of the window is not cut.
    painter.setClipRegion(panel.mask().translated(desktopMargin, desktopMargin));
    painter.drawImage(desktopMargin, desktopMargin, shown);
    return desktop;
}

bool takePicture(const gallery::GalleryFixture& fixture, const QDir& folder)
{
    gallery::GalleryBridge bridge;
    bridge.state = fixture.snapshot;
    InstalledCalls installed(bridge.calls);
    ViewContext context(bridge, Timers::real());
    const auto picture = panelPicture(fixture, bridge, context);
    return picture && save(*picture, fixture.name, folder);
}

// The update window is a window of its own, which the driver makes and sizes.
bool takePicture(const gallery::UpdateWindowFixture& fixture, const QDir& folder)
{
    tovrin::updates::TovrinUpdateUserDriver driver(tovrin::updates::UpdateWindowView::factory(), [](const std::string&) {});
    fixture.play(driver);
    auto* controller = driver.windowController();
    auto* view = controller ? qobject_cast<tovrin::updates::UpdateWindowView*>(controller->view()) : nullptr;
    if (!view || !view->window()) {
        std::fprintf(stderr, "%s: no update window\n", fixture.name);
        return false;
    }
    QQuickWindow& window = *view->window();
    // The window system applies a new size a little later.
    QElapsedTimer waited;
    waited.start();
    runEvents(150);
    QImage picture = window.grabWindow();
    while (picture.size() / picture.devicePixelRatio() != window.size() && waited.elapsed() < 5'000) {
        runEvents(20);
        picture = window.grabWindow();
    }
    const bool saved = save(picture, fixture.name, folder);
    driver.onDismissInstallation();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return saved;
}

}

// Renders every named state of the popup's views and of the update window into FOLDER, one PNG each, on a home of its
// own. Any warning from Qt or QML fails the run.
int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tovrin-gallery FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const gallery::GalleryHome home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a home for the gallery\n");
        return 1;
    }
    qInstallMessageHandler(collectWarnings);

    bool allTaken = true;
    for (const auto& fixture : gallery::galleryFixtures())
        allTaken = takePicture(fixture, folder) && allTaken;
    for (const auto& fixture : gallery::updateWindowFixtures())
        allTaken = takePicture(fixture, folder) && allTaken;
    if (!warnings.isEmpty()) {
        std::fprintf(stderr, "%lld warnings\n", static_cast<long long>(warnings.size()));
        return 1;
    }
    return allTaken ? 0 : 1;
}
