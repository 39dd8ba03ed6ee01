/*
 * Defines the gallery's pictures: each names a state snapshot, optional steps to perform on the
 * loaded popup, and for some a time to settle. Small builders make devices and snapshots,
 * detailFixture adds the opening of a device page, and signIn::fixture adds scripted accounts and
 * immediate answers on top of it. The steps drive the QML by object, property and method names, so
 * those names are a contract with the QML sources. A step's place relative to the bridge calls
 * decides which requests are answered and which stay waiting in the picture.
 */
#include "app/interface/gallery/GalleryFixtures.h"

#include "app/interface/address/AddressConnectionViewModel.h"
#include "app/interface/gallery/GalleryBridge.h"
#include "kit/api/discovery/ManualDiscoveryError.h"
#include "kit/api/requests/Error.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>

#include <stdexcept>
#include <string>

namespace tovrin::interface::gallery {

namespace {

// The host is derived from the id, so "kelpa" is reached as "kelpa.local". A null model leaves the
// field without a value, and onboarded is passed through as it is, keeping nullopt distinct from
// false.
Device device(const std::string& id, const std::string& name, bool saved, DeviceReachability reachability,
              ConnectionState connection = ConnectionState::notAuthenticated, const char* model = "Tovrin Kelpa",
              std::optional<bool> onboarded = true)
{
    Device made;
    made.id = id;
    made.name = name;
    made.host = id + ".local";
    made.model = model ? std::optional<std::string>(model) : std::nullopt;
    made.reachability = reachability;
    made.saved = saved;
    made.connection = connection;
    made.onboarded = onboarded;
    return made;
}

// Turns the initial search off, which a default StateSnapshot does not do here: "list-searching"
// uses one as it is, while "list-empty" differs from it by this function.
StateSnapshot afterDiscovery(std::vector<Device> devices = {}, std::vector<std::string> updateRequiredHosts = {})
{
    StateSnapshot snapshot;
    snapshot.initialDiscoveryInProgress = false;
    snapshot.devices = std::move(devices);
    for (auto& host : updateRequiredHosts)
        snapshot.updateRequiredDevices.push_back({host});
    return snapshot;
}

// Starts from a finished search with no devices, so the list behind the alert is empty and only
// the issue varies between these pictures.
StateSnapshot withIssue(Config::StorageIssue issue)
{
    auto snapshot = afterDiscovery();
    snapshot.configStorageIssue = issue;
    return snapshot;
}

// The object has to exist with this name and type, since the result is dereferenced. Q_ASSERT
// reports a missing one only in builds that keep assertions.
template <typename T>
T& find(QQuickItem& root, const char* objectName)
{
    auto* found = root.findChild<T*>(QString::fromLatin1(objectName));
    Q_ASSERT(found);
    return *found;
}

void openAddressScreen(QQuickItem& root)
{
    QMetaObject::invokeMethod(&find<QObject>(root, "popup"), "showAddressConnection");
}

// Opens the address screen and sends `text`; the answer comes from the fixture.
AddressConnectionViewModel& connectTo(QQuickItem& root, const char* text)
{
    openAddressScreen(root);
    auto& field = find<QObject>(root, "addressField");
    // The text is set through the field's property, and the view model is asked to connect
    // directly, without a key press or a click. Work posted by that stays pending unless the
    // fixture fails it.
    field.setProperty("text", QString::fromLatin1(text));
    auto& address = find<AddressConnectionViewModel>(root, "addressConnection");
    address.connect();
    return address;
}

// Opens the page of the device with `deviceId`; its calls stay unanswered unless the fixture fails them.
void openDetail(QQuickItem& root, const char* deviceId)
{
    QMetaObject::invokeMethod(&find<QObject>(root, "popup"), "select", Q_ARG(QString, QString::fromLatin1(deviceId)));
}

// Wraps the fixture's own steps so that they run after the page has been opened. The default of
// 150 ms to settle suits still pages; the badge pictures ask for 1200 ms.
GalleryFixture detailFixture(const char* name, Device shown, GalleryFixture::Prepare then = {},
                             int settleMilliseconds = 150)
{
    auto snapshot = afterDiscovery({shown});
    // Keyed by the device's id, so the page finds a target for exactly the device shown, with its
    // host as the only address.
    snapshot.answers[shown.id].target = Tovrind::Target(shown.id, {shown.host});
    // The lambda captures its own copies of the id and the steps, because it runs long after this
    // function's arguments are gone.
    return {name, snapshot,
            [id = shown.id, then](QQuickItem& root, GalleryBridge& bridge) {
                openDetail(root, id.c_str());
                if (then)
                    then(root, bridge);
            },
            settleMilliseconds};
}

// The sign-in's steps, each answered at once by the picture's scripted calls.
namespace signIn {

Tovrind::Account account(std::string userId, std::string name, std::optional<std::string> avatarUrl = {})
{
    // An account without avatarUrl keeps nullopt; in family only the third has one, and its path
    // must match the key under which fixture stores the picture.
    return {.userId = std::move(userId), .name = std::move(name), .wallpaper = {}, .avatarUrl = std::move(avatarUrl)};
}

// Four accounts, the third with a picture of its own.
std::vector<Tovrind::Account> family()
{
    return {account("0", "Ann Lee"), account("1", "Bo"), account("2", "Cy Young", "/avatars/2.png"), account("3", "Dee")};
}

// An avatar of our own drawing: a sunset over a hill, as a device would serve a photo.
std::string avatarPicture()
{
    QImage image(144, 144, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 144);
    sky.setColorAt(0, QColor(255, 170, 90));
    sky.setColorAt(1, QColor(190, 60, 110));
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 235, 150));
    painter.drawEllipse(QPointF(72, 70), 26, 26);
    painter.setBrush(QColor(40, 50, 80));
    // The centre lies below the 144-pixel image and the vertical radius is 80, so only the part
    // from y = 90 down is visible, as a hill. It is drawn after the sun, which reaches down to y =
    // 96, and so covers its lower edge where they overlap.
    painter.drawEllipse(QPointF(40, 170), 110, 80);
    // Ends painting before the image is saved, so that the encoder reads finished pixels.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

std::exception_ptr deviceSays(std::string message)
{
    // The message is the part that varies between the scripted failures; the status 400 and the
    // server kind are the same for all of them.
    return std::make_exception_ptr(Tovrind::Error(400, std::move(message), Tovrind::Error::Kind::server));
}

// Lets the answers already on their way reach the views.
void deliver()
{
    // One round may not be enough: an answer can make a view post more work, whose own answer is
    // again queued through the event loop. Five rounds give such chains room, without waiting for
    // timers that are not yet due.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

QObject& form(QQuickItem& root)
{
    // Dereferenced without a check, so the page must already have its password form when a step
    // uses it.
    return *devicePage(root).property("passwordForm").value<QObject*>();
}

void typePassword(QQuickItem& root, const char* password)
{
    form(root).setProperty("password", QString::fromLatin1(password));
}

void submit(QQuickItem& root)
{
    QMetaObject::invokeMethod(&form(root), "submit");
    // With answerWork in force, the sign-in has already run by now and its outcome is queued; this
    // lets the form show it before the next step.
    deliver();
}

void typeCode(QQuickItem& root, const char* code)
{
    // Invokes the form's codeChanged with the text, in place of typing into the code field, and
    // then lets any answer arrive.
    QMetaObject::invokeMethod(&form(root), "codeChanged", Q_ARG(QString, QString::fromLatin1(code)));
    deliver();
}

void tapAccount(QQuickItem& root, int position)
{
    // The position counts from zero, so 2 taps the third account.
    QMetaObject::invokeMethod(devicePage(root).property("picker").value<QObject*>(), "avatarTapped", Q_ARG(int, position));
    deliver();
}

// The page of `shown` with `accounts` listed by the device; `then` are the user's steps.
GalleryFixture fixture(const char* name, Device shown, std::vector<Tovrind::Account> accounts,
                       std::function<void(QQuickItem&, GalleryBridge&)> then = {})
{
    return detailFixture(name, std::move(shown),
                         [accounts = std::move(accounts), then](QQuickItem& root, GalleryBridge& bridge) {
                             // The accounts and the avatar are filled in before answerWork,
                             // because that runs the waiting requests at once and would otherwise
                             // answer them from empty lists.
                             bridge.calls.accounts = accounts;
                             bridge.calls.avatars["/avatars/2.png"] = avatarPicture();
                             // The accounts the page asked for as it opened.
                             bridge.answerWork();
                             deliver();
                             if (then)
                                 then(root, bridge);
                         });
}

}

}

QObject& devicePage(QQuickItem& root)
{
    auto* found = root.findChild<QObject*>(QStringLiteral("deviceDetail"));
    // Reached when the page was not opened by the fixture's steps or by the popup itself; failing
    // here names the cause before a step uses a null page.
    if (!found)
        throw std::logic_error("the device page did not open");
    return *found;
}

void pressTab(QQuickItem& root, int times, bool backwards)
{
    auto* window = root.window();
    // Key focus is shown only in an active window, and activation is granted by the window system
    // some time after the request.
    window->requestActivate();
    QElapsedTimer waited;
    waited.start();
    // Waits at least 200 ms, and up to 2 s for activation: a window active after 50 ms is left at
    // about 200, one active after 700 at about 700, and one that never becomes active at about
    // 2000. The keys are sent in each case.
    while ((!window->isActive() && waited.elapsed() < 2'000) || waited.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Backwards travel uses Qt's separate Backtab key together with Shift, as a real keyboard
    // reports it.
    const int key = backwards ? Qt::Key_Backtab : Qt::Key_Tab;
    const auto modifiers = backwards ? Qt::ShiftModifier : Qt::NoModifier;
    for (int pressed = 0; pressed < times; ++pressed) {
        // sendEvent delivers directly and returns once the event is handled. Events are processed
        // after each press and release, so focus changes settle before the next Tab.
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(window, &up);
        QCoreApplication::processEvents();
    }
}


std::vector<GalleryFixture> galleryFixtures()
{
    using enum DeviceReachability;
    using enum ConnectionState;
    // As many as a user met: more than the list's 480 points hold.
    std::vector<Device> many;
    const char* models[] = {"Tovrin Kelpa", "Tovrin Torsk", "Raspberry Pi 5", nullptr};
    const ConnectionState connections[] = {connected, notAuthenticated, expired, connecting};
    // The remainders use different cycles so that the states mix: index 0 is saved, connected and
    // onboarded, while index 5 is unsaved, offline, not authenticated and not onboarded. Every
    // third device is unsaved, and every fourth has no model.
    for (int index = 0; index < 21; ++index) {
        many.push_back(device("tovrin-" + std::to_string(index + 1), "Tovrin " + std::to_string(index + 1),
                              index % 3 != 2, index == 5 ? offline : online, connections[index % 4], models[index % 4],
                              index % 2 == 0));
    }

    // Names identify the pictures, so each has to be unique here and among the fixtures appended
    // at the end.
    std::vector<GalleryFixture> fixtures = {
        {"list-searching", StateSnapshot{}},
        {"list-empty", afterDiscovery()},
        {"list-scanning", [] {
             // Built in a lambda called on the spot, since the list needs a finished snapshot with
             // one more field changed.
             auto snapshot = afterDiscovery();
             snapshot.scanning = true;
             return snapshot;
         }()},
        {"list-welcome-onboarded", afterDiscovery({device("kelpa", "Living Room", false, online, notAuthenticated,
                                                          "Tovrin Kelpa", true)})},
        {"list-welcome-setup", afterDiscovery({device("torsk", "New Tovrin", false, online, notAuthenticated,
                                                      "Tovrin Torsk", std::nullopt)})},
        {"list-many-and-update-required", afterDiscovery(many, {"tovrin-old.local", "192.168.1.40"})},
        // The third card, reached by Tab: refresh, then two cards before it.
        {"list-keyboard-focus", afterDiscovery(many, {"tovrin-old.local"}),
         [](QQuickItem& root, GalleryBridge&) { pressTab(root, 4); }},
        {"address-empty", afterDiscovery(), [](QQuickItem& root, GalleryBridge&) { openAddressScreen(root); }},
        {"address-connecting", afterDiscovery(), [](QQuickItem& root, GalleryBridge&) { connectTo(root, "tovrin.local"); }},
        {"address-error", afterDiscovery(),
         [](QQuickItem& root, GalleryBridge& bridge) {
             // The connect comes first: failPending reaches only calls already posted, so the
             // other way round the error would have no receiver.
             connectTo(root, "not an address");
             bridge.failPending(std::make_exception_ptr(
                 Tovrind::ManualDiscoveryError(Tovrind::ManualDiscoveryError::Kind::invalidAddress)));
         }},
        {"address-update-required", afterDiscovery(),
         [](QQuickItem& root, GalleryBridge&) {
             // The outcome is handed straight to the view model, so this picture needs no answer
             // from the bridge.
             connectTo(root, "192.168.1.32").answered(AppState::AddressUpdateRequired{"192.168.1.32"});
         }},
        {"alert-storage-unavailable", withIssue(Config::StorageIssue::protectedContainerUnavailable)},
        {"alert-unreadable", withIssue(Config::StorageIssue::unreadable)},
        {"alert-corrupt-quarantined", withIssue(Config::StorageIssue::corruptQuarantined)},
        {"alert-corrupt-not-quarantined", withIssue(Config::StorageIssue::corruptNotQuarantined)},
        {"alert-save-failed", withIssue(Config::StorageIssue::saveFailed)},
        detailFixture("detail-checking", device("kelpa", "Living Room", true, unverified)),
        detailFixture("detail-loading-accounts", device("kelpa", "Living Room", false, online)),
        detailFixture("detail-accounts-failed", device("kelpa", "Living Room", false, online),
                      [](QQuickItem&, GalleryBridge& bridge) {
                          // Opening the page has already posted the request for accounts, as these
                          // steps run after openDetail.
                          bridge.failPending(std::make_exception_ptr(std::runtime_error("unreachable")));
                      }),
        detailFixture("detail-setup", device("torsk", "New Tovrin", false, online, notAuthenticated, "Tovrin Torsk",
                                             false)),
        detailFixture("detail-signed-out", device("kelpa", "Living Room", true, online)),
        detailFixture("detail-offline", device("kelpa", "Living Room", true, offline)),
        detailFixture("detail-offline-expired", device("kelpa", "Living Room", true, offline, expired)),
        detailFixture("detail-connected", [] {
            // The connection host differs from the device's own host, "torsk.local", so the
            // picture covers a device connected through another address.
            auto shown = device("torsk", "Office", true, online, connected, "Tovrin Torsk");
            shown.userName = "Ann";
            shown.connectionHost = "100.101.102.103";
            return shown;
        }()),
        detailFixture("detail-disconnecting", device("kelpa", "Living Room", true, online, disconnecting)),
        detailFixture("detail-settings", device("kelpa", "Living Room", true, online, connected),
                      [](QQuickItem& root, GalleryBridge&) {
                          QMetaObject::invokeMethod(&devicePage(root), "openBrowserSettings");
                      }),
        signIn::fixture("detail-sign-in-accounts", device("kelpa", "Living Room", false, online), signIn::family()),
        // Back from the password field to the account right of the owner: its ring lies over the
        // lens, which follows the keyboard as it follows the pointer.
        signIn::fixture("detail-sign-in-keyboard-focus", device("kelpa", "Living Room", false, online),
                        signIn::family(), [](QQuickItem& root, GalleryBridge&) { pressTab(root, 2, true); }),
        signIn::fixture("detail-sign-in-one-account", device("kelpa", "Living Room", false, online),
                        {signIn::account("0", "Ann Lee")},
                        [](QQuickItem& root, GalleryBridge&) { signIn::typePassword(root, "hunter2"); }),
        signIn::fixture("detail-sign-in-expired", device("kelpa", "Living Room", true, online, expired),
                        signIn::family()),
        signIn::fixture("detail-sign-in-signing-in", device("kelpa", "Living Room", false, online), signIn::family(),
                        [](QQuickItem& root, GalleryBridge& bridge) {
                            signIn::typePassword(root, "hunter2");
                            // Held before the submit, after the accounts were answered: the
                            // sign-in then waits in the queue and the form stays in its signing-in
                            // state. Submitting first would answer it at once.
                            bridge.holdWork();
                            signIn::submit(root);
                        }),
        signIn::fixture("detail-sign-in-wrong-password", device("kelpa", "Living Room", true, online),
                        signIn::family(),
                        [](QQuickItem& root, GalleryBridge& bridge) {
                            // This device is already saved, so its page is told to connect before
                            // an account is tapped, unlike the unsaved devices above.
                            QMetaObject::invokeMethod(&devicePage(root), "connect");
                            signIn::tapAccount(root, 2);
                            signIn::typePassword(root, "not my password");
                            // Replaces the queue just before the submit, which takes this one
                            // failure; a further attempt would succeed.
                            bridge.calls.signInAnswers = {signIn::deviceSays("Invalid credentials")};
                            signIn::submit(root);
                        }),
        signIn::fixture("detail-sign-in-code", device("kelpa", "Living Room", false, online), signIn::family(),
                        [](QQuickItem& root, GalleryBridge& bridge) {
                            signIn::typePassword(root, "hunter2");
                            bridge.calls.signInAnswers = {signIn::deviceSays("Missing 2FA code")};
                            signIn::submit(root);
                            // Typed only after the submit has been answered with the request for a
                            // code; two digits leave the code unfinished.
                            signIn::typeCode(root, "12");
                        }),
        signIn::fixture("detail-sign-in-code-rejected", device("kelpa", "Living Room", false, online),
                        signIn::family(),
                        [](QQuickItem& root, GalleryBridge& bridge) {
                            signIn::typePassword(root, "hunter2");
                            // Answers are used up in order: the submit takes the first, and the
                            // attempt that follows the typed code takes the second. With only one
                            // listed, that attempt would succeed.
                            bridge.calls.signInAnswers = {signIn::deviceSays("Missing 2FA code"),
                                                          signIn::deviceSays("Invalid 2FA code")};
                            signIn::submit(root);
                            signIn::typeCode(root, "123456");
                        }),
        // The badge's rings, a while into their animation.
        detailFixture("badge-connected", device("kelpa", "Living Room", true, online, connected), {}, 1200),
        detailFixture("badge-disconnected", device("kelpa", "Living Room", true, offline), {}, 1200),
    };
    // Appended after the fixtures above, so their order is kept; the elements are moved out of a
    // temporary vector that lives until the loop ends.
    for (auto& fixture : devicePageSectionFixtures())
        fixtures.push_back(std::move(fixture));
    return fixtures;
}

}
