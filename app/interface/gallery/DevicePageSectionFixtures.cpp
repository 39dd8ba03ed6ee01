/*
 * Builds the gallery pictures of the device page's sections: browser access, browser settings and
 * shared folders. Each fixture pairs a snapshot of one device with optional steps that act on the
 * loaded page. The steps reach the view models through properties of the page, and decide through
 * the GalleryBridge which posted work is answered, fails or stays waiting. Their order matters,
 * because the bridge completes only what was posted before it is told to.
 */
#include "app/interface/access/BrowserAccessViewModel.h"
#include "app/interface/access/BrowserSettingsViewModel.h"
#include "app/interface/gallery/GalleryBridge.h"
#include "app/interface/gallery/GalleryFixtures.h"
#include "app/interface/shares/ShareSectionViewModel.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <stdexcept>
#include <string>

namespace tovrin::interface::gallery {

namespace {

// Used as the device's id, as the key of its answers in the snapshot and as the argument of
// select; the three have to agree for the page to find its data.
constexpr const char* deviceId = "kelpa";

// The common starting point: saved, online and connected. Fixtures vary only the shares and
// whether the dashboard uses HTTPS, so differences between pictures come from those or from their
// steps.
Device signedInDevice(std::vector<Share> shares = {}, bool https = false)
{
    Device device;
    device.id = deviceId;
    device.name = "Living Room";
    device.host = "10.0.0.5";
    device.connectionHost = "10.0.0.5";
    // The last two entries differ only in letter case, which host names ignore, and the first
    // repeats the host above.
    device.addresses = {"10.0.0.5", "100.64.1.2", "kelpa.local", "Kelpa.local"};
    device.model = "Tovrin Kelpa";
    device.reachability = DeviceReachability::online;
    device.saved = true;
    device.connection = ConnectionState::connected;
    device.dashboardUsesHTTPS = https;
    device.shares = std::move(shares);
    return device;
}

// A new device that still waits for its set-up, with its dashboard on HTTPS.
Device deviceToSetUp()
{
    auto device = signedInDevice({}, true);
    device.saved = false;
    device.connection = ConnectionState::notAuthenticated;
    device.onboarded = false;
    return device;
}

StateSnapshot listing(Device device, bool hasShareList = true)
{
    StateSnapshot snapshot;
    snapshot.initialDiscoveryInProgress = false;
    snapshot.devices = {std::move(device)};
    // Indexing creates the entry for this device. With hasShareList false the snapshot says
    // sharing is enabled while the list itself is still missing, which is the state behind
    // "shares-checking".
    auto& answers = snapshot.answers[deviceId];
    answers.isFileSharingEnabled = true;
    answers.hasShareList = hasShareList;
    return snapshot;
}

// A section's model on the page of the one saved device, which the popup opens by itself.
template <typename Model>
Model& section(QQuickItem& root, const char* property)
{
    // The property holds a plain QObject pointer, so a missing property, a null one and a model of
    // another type all end in the exception below, which names the property asked for.
    auto* model = qobject_cast<Model*>(devicePage(root).property(property).value<QObject*>());
    if (!model)
        throw std::logic_error(std::string("the device page has no ") + property);
    return *model;
}

BrowserAccessViewModel& access(QQuickItem& root)
{
    return section<BrowserAccessViewModel>(root, "browserAccess");
}

ShareSectionViewModel& shares(QQuickItem& root)
{
    return section<ShareSectionViewModel>(root, "sharedFolders");
}

// Opens the browser settings, as their row on the page does.
BrowserSettingsViewModel& openSettings(QQuickItem& root)
{
    // Called before the property is read, as the settings model is looked up on the page once the
    // settings have been opened.
    QMetaObject::invokeMethod(&devicePage(root), "openBrowserSettings");
    return section<BrowserSettingsViewModel>(root, "browserSettings");
}

Share share(const std::string& name, MountStatus status, bool withPath = true)
{
    // Only a mounted share gets a mount path: "Media" when mounted has
    // "/run/user/1000/gvfs/Media", while in any other state, or with withPath false, the path is
    // nullopt.
    return {.name = name, .path = "/srv/" + name, .sharename = name,
            .mountPath = withPath && status == MountStatus::mounted ? std::optional<std::string>("/run/user/1000/gvfs/" + name)
                                                                    : std::nullopt,
            .status = status};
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
    // Folders 3, 10, 17 and 24 are the ones with index % 7 == 3, so the long list shows four
    // unmounted rows among 26 mounted ones.
    std::vector<Share> thirty;
    for (int index = 1; index <= 30; ++index)
        thirty.push_back(share("Folder " + std::to_string(index), index % 7 == 3 ? unmounted : mounted));
    // Every address answers, as the device, except the Tailscale one: the page's probes go
    // through the picture's scripted calls.
    const auto answered = [](QQuickItem&, GalleryBridge& bridge) { bridge.runPending(); };
    // A fixture without steps leaves the page's posted work unanswered, so "access-checking" and
    // "access-results" differ only in the call to runPending.
    return {
        {"access-checking", listing(signedInDevice())},
        {"access-results", listing(signedInDevice()), answered},
        {"access-copied", listing(signedInDevice()),
         [](QQuickItem& root, GalleryBridge& bridge) {
             // The pending work is completed first, so that the copy is made on a page that
             // already has its answers.
             bridge.runPending();
             QMetaObject::invokeMethod(access(root).rows().at(0), "copyAddress");
         }},
        // A device that is not saved is not opened by itself: as a click on its card does.
        {"access-https-setup-prompt", listing(deviceToSetUp()),
         [](QQuickItem& root, GalleryBridge& bridge) {
             // select is found by name at run time, so renaming it in QML breaks this picture
             // without a compile error. The pending work is run only afterwards, since opening the
             // page is what posts it.
             QMetaObject::invokeMethod(root.findChild<QObject*>(QStringLiteral("popup")), "select",
                                       Q_ARG(QString, QString::fromLatin1(deviceId)));
             bridge.runPending();
         }},
        {"browser-settings-off", listing(signedInDevice()), [](QQuickItem& root, GalleryBridge&) { openSettings(root); }},
        {"browser-settings-on", listing(signedInDevice({}, true)),
         [](QQuickItem& root, GalleryBridge&) { openSettings(root); }},
        {"browser-settings-confirming", listing(signedInDevice()),
         [](QQuickItem& root, GalleryBridge&) { openSettings(root).setHTTPSPreference(true); }},
        {"shares-checking", listing(signedInDevice(), false), answered},
        {"shares-home-prompt", listing(signedInDevice()), answered},
        {"shares-home-sharing", listing(signedInDevice()),
         [](QQuickItem& root, GalleryBridge& bridge) {
             // Empties the queue before sharing starts, so work posted by shareHomeFolder is not
             // run and the picture keeps the sharing state.
             bridge.runPending();
             shares(root).shareHomeFolder();
         }},
        {"shares-home-error", listing(signedInDevice()),
         [](QQuickItem& root, GalleryBridge& bridge) {
             bridge.runPending();
             shares(root).shareHomeFolder();
             // The page's earlier work has already been completed by runPending, so this failure
             // reaches only calls posted since then.
             bridge.failPending(std::make_exception_ptr(
                 std::runtime_error("The Tovrin could not share your Home folder: the account has no home.")));
         }},
        {"shares-every-state", listing(signedInDevice(everyState)), answered},
        // More folders than the screen holds: the page scrolls between its header and its footer.
        {"shares-thirty", listing(signedInDevice(thirty)), answered},
        // Tabbed through the addresses onto the first folder.
        {"shares-keyboard-focus", listing(signedInDevice(everyState)),
         [](QQuickItem& root, GalleryBridge& bridge) {
             bridge.runPending();
             const auto focusedText = [&root] {
                 const auto* focused = root.window()->activeFocusItem();
                 return focused ? focused->property("text").toString() : QString();
             };
             // Stops as soon as the wanted row has the focus, however many addresses come before
             // it. The limit of 20 presses ends the loop if that text never appears; the picture
             // is then taken wherever the focus is.
             for (int pressed = 0; pressed < 20 && focusedText() != QStringLiteral("Open Media in the file manager");
                  ++pressed)
                 pressTab(root, 1);
         }},
    };
}

}
