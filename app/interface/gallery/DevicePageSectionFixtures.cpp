#include "app/interface/access/BrowserAccessViewModel.h"
#include "app/interface/access/BrowserSettingsViewModel.h"
#include "app/interface/bridge/Timers.h"
#include "app/interface/bridge/UrlOpener.h"
#include "app/interface/gallery/GalleryBridge.h"
#include "app/interface/gallery/GalleryFixtures.h"
#include "app/interface/shares/ShareSectionViewModel.h"

#include <QQuickItem>
#include <QVariant>

#include <stdexcept>
#include <string>

namespace tovrin::interface::gallery {

namespace {

constexpr const char* deviceId = "kelpa";

// The sections of the device page on the panel's background, with the page's margins; each
// shows once a fixture hands it its view model.
constexpr const char* sectionsView = R"(
    import Tovrin 1.0
    import QtQuick
    import QtQuick.Layouts
    Item {
        id: host
        property QtObject access: null
        property bool accessHeading: true
        property QtObject settings: null
        property QtObject shares: null

        implicitWidth: 420
        implicitHeight: sections.implicitHeight + 48
        PanelMaterial { anchors.fill: parent }
        ColumnLayout {
            id: sections
            x: 24; y: 24
            width: parent.width - 48
            spacing: 0
            Loader {
                active: host.access !== null
                Layout.fillWidth: true
                sourceComponent: BrowserAccessSection { access: host.access; showsHeading: host.accessHeading }
            }
            Loader {
                active: host.settings !== null
                Layout.fillWidth: true
                sourceComponent: BrowserSettingsPage { settings: host.settings }
            }
            Loader {
                active: host.shares !== null
                Layout.fillWidth: true
                sourceComponent: SharedFoldersSection { shares: host.shares }
            }
        }
    }
)";

// The pictures open nothing.
class NoUrlOpener final : public UrlOpener {
public:
    void open(const QUrl&) override {}
};

NoUrlOpener opener;

Device signedInDevice(std::vector<Share> shares = {}, bool https = false)
{
    Device device;
    device.id = deviceId;
    device.name = "Living Room";
    device.host = "10.0.0.5";
    device.connectionHost = "10.0.0.5";
    device.addresses = {"10.0.0.5", "100.64.1.2", "kelpa.local", "Kelpa.local"};
    device.model = "Tovrin Kelpa";
    device.reachability = DeviceReachability::online;
    device.saved = true;
    device.connection = ConnectionState::connected;
    device.dashboardUsesHTTPS = https;
    device.shares = std::move(shares);
    return device;
}

StateSnapshot listing(Device device, bool hasShareList = true)
{
    StateSnapshot snapshot;
    snapshot.initialDiscoveryInProgress = false;
    snapshot.devices = {std::move(device)};
    auto& answers = snapshot.answers[deviceId];
    answers.isFileSharingEnabled = true;
    answers.hasShareList = hasShareList;
    return snapshot;
}

// The Tailscale address does not answer; the others answer as the device.
asio::awaitable<bool> scriptedProbe(std::string host, std::string)
{
    co_return host != "100.64.1.2";
}

BrowserAccessViewModel& showAccess(QQuickItem& root, GalleryBridge& bridge, bool heading = true)
{
    auto* access = new BrowserAccessViewModel(bridge, deviceId, Timers::real(), opener, &scriptedProbe);
    access->setParent(&root);
    access->update(bridge.snapshot());
    access->setShown(true);
    root.setProperty("accessHeading", heading);
    root.setProperty("access", QVariant::fromValue<QObject*>(access));
    return *access;
}

BrowserSettingsViewModel& showSettings(QQuickItem& root, GalleryBridge& bridge)
{
    auto* settings = new BrowserSettingsViewModel(bridge, deviceId);
    settings->setParent(&root);
    settings->update(bridge.snapshot());
    root.setProperty("settings", QVariant::fromValue<QObject*>(settings));
    return *settings;
}

ShareSectionViewModel& showShares(QQuickItem& root, GalleryBridge& bridge)
{
    auto* shares = new ShareSectionViewModel(bridge, deviceId, opener);
    shares->setParent(&root);
    shares->update(bridge.snapshot());
    root.setProperty("shares", QVariant::fromValue<QObject*>(shares));
    return *shares;
}

Share share(const std::string& name, MountStatus status, bool withPath = true)
{
    return {.name = name, .path = "/srv/" + name, .sharename = name,
            .mountPath = withPath && status == MountStatus::mounted ? std::optional<std::string>("/run/user/1000/gvfs/" + name)
                                                                    : std::nullopt,
            .status = status};
}

GalleryFixture sections(const char* name, StateSnapshot snapshot, GalleryFixture::Prepare prepare)
{
    return {name, std::move(snapshot), std::move(prepare), QByteArray(sectionsView)};
}

}

std::vector<GalleryFixture> devicePageSectionFixtures()
{
    using enum MountStatus;
    const std::vector<Share> everyState = {
        share("Media", mounted),
        share("Photos", unmounted),
        share("Backups", mounting),
        share("Documents", unmounting),
        share("A folder whose name is much too long for its row, with / and non-ASCII: Ünïcödé 写真", mounted),
    };
    return {
        sections("access-checking", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) { showAccess(root, bridge); }),
        sections("access-results", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) {
                     showAccess(root, bridge);
                     bridge.runPending();
                 }),
        sections("access-copied", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) {
                     auto& access = showAccess(root, bridge);
                     bridge.runPending();
                     QMetaObject::invokeMethod(access.rows().at(0), "copyAddress");
                 }),
        sections("access-https-setup-prompt", listing(signedInDevice({}, true)),
                 [](QQuickItem& root, GalleryBridge& bridge) {
                     showAccess(root, bridge, false);
                     bridge.runPending();
                 }),
        sections("browser-settings-off", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) { showSettings(root, bridge); }),
        sections("browser-settings-on", listing(signedInDevice({}, true)),
                 [](QQuickItem& root, GalleryBridge& bridge) { showSettings(root, bridge); }),
        sections("browser-settings-confirming", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) { showSettings(root, bridge).setHTTPSPreference(true); }),
        sections("shares-checking", listing(signedInDevice(), false),
                 [](QQuickItem& root, GalleryBridge& bridge) { showShares(root, bridge); }),
        sections("shares-home-prompt", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) { showShares(root, bridge); }),
        sections("shares-home-sharing", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) { showShares(root, bridge).shareHomeFolder(); }),
        sections("shares-home-error", listing(signedInDevice()),
                 [](QQuickItem& root, GalleryBridge& bridge) {
                     showShares(root, bridge).shareHomeFolder();
                     bridge.failPending(std::make_exception_ptr(
                         std::runtime_error("The Tovrin could not share your Home folder: the account has no home.")));
                 }),
        sections("shares-every-state", listing(signedInDevice(everyState)),
                 [](QQuickItem& root, GalleryBridge& bridge) { showShares(root, bridge); }),
        sections("overview-signed-in", listing(signedInDevice(everyState)),
                 [](QQuickItem& root, GalleryBridge& bridge) {
                     showAccess(root, bridge);
                     bridge.runPending();
                     showShares(root, bridge);
                 }),
    };
}

}
