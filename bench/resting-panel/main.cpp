#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/ViewContext.h"
#include "app/interface/shell/PanelPlacement.h"
#include "app/interface/shell/PopupPanel.h"
#include "bench/app/interface/views/BenchBridge.h"
#include "bench/app/interface/views/BenchWindow.h"
#include "bench/app/interface/views/InterfaceBench.h"
#include "tests/app/interface/bridge/SharingDevice.h"
#include "tests/app/interface/detail/DetailBridge.h"

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QScreen>

#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace tovrin;

// A signed-in device on four addresses whose `shares` folders are all mounted, but the first one
// mounting with `mounting`.
interface::StateSnapshot signedIn(int shares, bool mounting)
{
    auto snapshot = interface::testing::sharingDevice(shares);
    auto& device = snapshot.devices.front();
    device.name = "Living Room";
    device.host = "192.168.1.20";
    device.connectionHost = device.host;
    device.addresses = {"192.168.1.20", "100.64.1.2", "living-room.local", "10.8.0.20"};
    std::vector<Share> listed(device.shares.begin(), device.shares.end());
    for (auto& share : listed) {
        share.status = MountStatus::mounted;
        share.mountPath = "/run/user/1000/gvfs/" + share.sharename;
    }
    if (mounting && !listed.empty()) {
        listed.front().status = MountStatus::mounting;
        listed.front().mountPath = std::nullopt;
    }
    device.shares = std::move(listed);
    return snapshot;
}

}

// The application's panel as it makes it, sized to what it shows and placed as it places it, on
// the page of a signed-in device whose badge breathes: the resting panel whose cost the benchmarks
// weigh against a bare window of the same size. --shares=N folders (2 by default), --mounting
// keeps the first of them mounting, with its spinner turning, --hidden hides the panel once shown
// and --grab=FILE saves a picture of what it draws, to compare the looks of two versions. Once it
// is shown and settled it writes "shown WIDTHxHEIGHT RENDERER" and runs until it is stopped.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    int shares = 2;
    bool mounting = false;
    bool hidden = false;
    QString grab;
    for (const auto& argument : application.arguments()) {
        if (argument.startsWith(QStringLiteral("--shares=")))
            shares = argument.mid(9).toInt();
        if (argument.startsWith(QStringLiteral("--grab=")))
            grab = argument.mid(7);
        mounting = mounting || argument == QStringLiteral("--mounting");
        hidden = hidden || argument == QStringLiteral("--hidden");
    }
    // The page's calls answer at once, every address as the device's: no state stands behind the
    // benchmarks' bridge, and nothing changes once the page is shown.
    interface::testing::ScriptedDetailCalls calls;
    interface::DeviceDetailCalls::install(&calls);
    bench::BenchBridge bridge;
    bridge.state = signedIn(shares, mounting);
    interface::ViewContext context(bridge, interface::Timers::real());
    interface::PopupPanel panel(interface::PopupPanel::rootView(), &context);
    auto* popup = panel.rootObject() ? panel.rootObject()->findChild<QObject*>(QStringLiteral("popup")) : nullptr;
    const auto deviceId = QString::fromStdString(bridge.state.devices.front().id);
    if (!popup || !QMetaObject::invokeMethod(popup, "select", Q_ARG(QString, deviceId))) {
        std::cerr << "the device's page could not be opened\n";
        return 1;
    }
    panel.show();
    bench::runEvents(std::chrono::milliseconds(500));
    // Where the application puts it when the tray tells no place: at the screen's top right, cut
    // to the screen's height.
    const auto* screen = panel.screen();
    const interface::PanelScreen desktop{
        {screen->geometry().x(), screen->geometry().y(), screen->geometry().width(), screen->geometry().height()},
        {screen->availableGeometry().x(), screen->availableGeometry().y(), screen->availableGeometry().width(),
         screen->availableGeometry().height()}};
    const auto size = panel.contentSize();
    const auto placed =
        interface::placePanel(interface::fallbackAnchor(std::nullopt, {desktop}, desktop), size.width(), size.height());
    panel.setGeometry(placed.x, placed.y, placed.width, placed.height);
    bench::runEvents(std::chrono::seconds(2));
    if (!grab.isEmpty() && !panel.grabWindow().save(grab)) {
        std::cerr << "the panel's picture could not be saved\n";
        return 1;
    }
    if (hidden) {
        panel.hide();
        bench::runEvents(std::chrono::milliseconds(100));
    }
    std::cout << "shown " << panel.width() << 'x' << panel.height() << ' ' << bench::rendererName(panel) << std::endl;
    return application.exec();
}
