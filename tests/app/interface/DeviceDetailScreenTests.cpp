/*
 * Loads the device detail screen from its QML once for each state of the page and fails on any
 * warning Qt reports. Each load puts a device behind the bridge, builds the view models, creates
 * the screen in a window and may run one more step that moves the page into a later state.
 * Warnings travel through a static list, because Qt's message handler is a plain function with no
 * object of its own. When the shared components are not built in, the test is skipped.
 */
#include "app/interface/BrowserAccessViewModel.h"
#include "app/interface/BrowserSettingsViewModel.h"
#include "app/interface/QmlDeviceDetail.h"
#include "app/interface/ShareSectionViewModel.h"
#include "tests/app/interface/ManualTimers.h"
#include "tests/app/interface/RecordingUrlOpener.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/DetailFixtures.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>

#include <memory>

// The screen is written against the shared components; until they are part of the build there is
// nothing to load.
#if __has_include("app/interface/ViewTypes.h")
#include "app/interface/ViewTypes.h"
// Decides at compile time whether SetUp registers the QML types or skips the test.
#define TOVRIN_SHARED_COMPONENTS 1
#endif

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using testing::account;
using testing::detailDevice;
using R = DeviceReachability;
using C = ConnectionState;

// Collects every QML warning while it exists.
class WarningCatcher {
public:
    // Handlers form a chain by hand: each catcher restores the one it replaced, so catchers must
    // end in the reverse order of their creation.
    WarningCatcher() { previous_ = qInstallMessageHandler(&WarningCatcher::handle); }
    ~WarningCatcher() { qInstallMessageHandler(previous_); }
    // Neither the constructor nor the destructor empties this list, so load() clears it before
    // each screen. Otherwise one case would report the warnings of the case before it.
    static inline QStringList warnings;

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            warnings.append(message);
    }
    QtMessageHandler previous_;
};

class DeviceDetailScreenTest : public testing::DetailTest {
protected:
    testing::ManualTimers timers;
    testing::RecordingUrlOpener opener;

    void SetUp() override
    {
#ifdef TOVRIN_SHARED_COMPONENTS
        // A local static is initialised once per process, so the types are registered a single
        // time however many tests run. The comma expression runs both calls in order and yields
        // true.
        static const bool registered = (registerViewTypes(), registerDeviceDetailTypes(), true);
        (void)registered;
#else
        GTEST_SKIP() << "the shared view components are not part of this build yet";
#endif
    }

    // Loads the screen for the device and lets it settle; answers its QML warnings.
    QStringList load(const Device& device, const std::function<void(QmlDeviceDetail&)>& before = {})
    {
        // Installed before anything else is built, so warnings from the view models, the engine
        // and the component are caught as well.
        WarningCatcher catcher;
        WarningCatcher::warnings.clear();
        testing::list(bridge, calls, device);
        // Held by pointer so that it can be destroyed before the function returns, while the
        // catcher still records.
        auto detail = std::make_unique<QmlDeviceDetail>(bridge, calls, QString::fromStdString(device.id));
        // Every address answers at once.
        BrowserAccessViewModel access(bridge, device.id, timers, opener,
                                      [](std::string, std::string) -> asio::awaitable<bool> { co_return true; });
        ShareSectionViewModel shares(bridge, device.id, opener);
        BrowserSettingsViewModel settings(bridge, device.id);
        detail->setSections(&access, &shares, &settings);
        // Declared after the view models, so the engine is gone before the objects its bindings
        // read.
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/tovrin/qml/DeviceDetailScreen.qml")));
        // A component that failed to load cannot create anything. Its error text is added to the
        // warnings, so the case fails with the reason.
        if (component.isError())
            return WarningCatcher::warnings << component.errorString();
        QQuickWindow window;
        window.resize(360, 600);
        std::unique_ptr<QObject> screen(component.createWithInitialProperties({{"detail", QVariant::fromValue(detail.get())}}));
        if (!screen)
            return WarningCatcher::warnings << component.errorString();
        // An item created from a component has no visual parent. Without this line it would belong
        // to no window and would not be shown.
        qobject_cast<QQuickItem*>(screen.get())->setParentItem(window.contentItem());
        window.show();
        bridge.settle();
        // The step runs after the first settling, so it acts on a page that has already loaded,
        // and its effects get a settling of their own.
        if (before) {
            before(*detail);
            bridge.settle();
        }
        QCoreApplication::processEvents();
        // The return value is copied before the locals are destroyed. Ending the screen here puts
        // the warnings of its teardown into that copy. The screen goes before the detail object,
        // which it holds as a property.
        screen.reset();
        detail.reset();
        return WarningCatcher::warnings;
    }
};

TEST_F(DeviceDetailScreenTest, EveryStateOfThePageLoadsWithoutAWarning)
{
    // The accounts cover a plain name, one with an avatar path and one whose name is only spaces.
    calls.accounts = {account("0", "Owner"), account("1", "Ann Lee", "/api/accounts/ann/avatar/x.webp"),
                      account("2", "   ")};
    // The bytes do not decode as a picture, so the page must show this account without a usable
    // avatar and without a warning.
    calls.avatars["/api/accounts/ann/avatar/x.webp"] = "not an image";
    struct Case {
        const char* name;
        Device device;
        std::function<void(QmlDeviceDetail&)> before;
    };
    // The cases share one fixture, so what a step changes in calls or in the bridge's state is
    // changed on the same objects the later cases use. Keep that in mind when reordering them.
    const Case cases[] = {
        {"checking", detailDevice(R::unverified, true, C::notAuthenticated), {}},
        {"sign-in with a picker", detailDevice(R::online, false, C::notAuthenticated), {}},
        {"signed out", detailDevice(R::online, true, C::notAuthenticated), {}},
        {"signed in", detailDevice(R::online, true, C::connected), {}},
        {"signed in, sharing files", detailDevice(R::online, true, C::connected),
         [this](QmlDeviceDetail& detail) {
             // The answer is changed before the page is told, since snapshotChanged() is what
             // makes it look again.
             bridge.state.answers["d1"].isFileSharingEnabled = true;
             detail.snapshotChanged();
         }},
        {"setup", detailDevice(R::online, false, C::notAuthenticated, false), {}},
        {"offline", detailDevice(R::offline, true, C::notAuthenticated), {}},
        {"code step",
         detailDevice(R::online, false, C::notAuthenticated),
         [this](QmlDeviceDetail& detail) {
             // The failing reply must be in place before submit(), which asks for it. The 400 with
             // this message is what leads the page to its code step.
             calls.signInReply = testing::failingWith(Tovrind::Error(400, "Missing 2FA code", Tovrind::Error::Kind::server));
             auto* form = detail.viewModel().signIn().form();
             form->setPassword("secret");
             form->submit();
         }},
        {"failed load", detailDevice(R::online, false, C::notAuthenticated),
         [this](QmlDeviceDetail& detail) {
             // The first load has already ended by now, so the failure is met by the retry on the
             // next line.
             calls.list = testing::failingWith(Tovrind::Error(500, "down", Tovrind::Error::Kind::server));
             detail.retryAccounts();
         }},
        {"settings page", detailDevice(R::online, true, C::connected),
         [](QmlDeviceDetail& detail) { detail.openBrowserSettings(); }},
    };
    for (const auto& c : cases) {
        // Names the case in a failure, and because the check below is an EXPECT, the remaining
        // cases still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.device, c.before).join("\n").toStdString(), "");
    }
}

}
}
