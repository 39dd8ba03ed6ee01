#include "app/interface/detail/DeviceDetailCalls.h"
#include "app/interface/detail/DeviceDetailViewModel.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/bridge/LiteralText.h"
#include "tests/app/interface/bridge/QmlViewTest.h"
#include "tests/app/interface/detail/DetailBridge.h"
#include "tests/app/interface/detail/DetailFixtures.h"

#include <QQuickItem>

#include <functional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using testing::account;
using testing::device;
using testing::listing;
using R = DeviceReachability;
using C = ConnectionState;

std::string firstWord(const std::string& text)
{
    const auto start = text.find_first_not_of(' ');
    return start == std::string::npos ? text : text.substr(start, text.find(' ', start) - start);
}

// The first object with this name that an item at or below `item` holds: a Repeater's delegates
// are no QObject children of the view.
QObject* firstNamed(QQuickItem* item, const char* objectName)
{
    if (auto* held = item->findChild<QObject*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly))
        return held;
    for (auto* child : item->childItems())
        if (auto* held = firstNamed(child, objectName))
            return held;
    return nullptr;
}

// A device called `name`, with no model to show instead.
Device called(const std::string& name, Device named)
{
    named.name = name;
    named.model.reset();
    return named;
}

// The page of a signed-in device whose account shares files, with these shares.
StateSnapshot sharingPage(std::vector<Share> shares)
{
    auto sharing = device("d1", true, R::online, C::connected);
    sharing.shares = std::move(shares);
    auto snapshot = listing({sharing});
    snapshot.answers["d1"].isFileSharingEnabled = true;
    snapshot.answers["d1"].hasShareList = true;
    return snapshot;
}

// What must show, and where: below `root`, or anywhere in the window.
struct Shown {
    std::vector<std::string> literals;
    QQuickItem* root = nullptr;
};

// The popup the panel shows, on the device page's scripted calls; a call the popup posts waits
// until the test answers it through those calls or fails it with a message of the device's.
class OutsideTextTest : public testing::QmlViewTest {
protected:
    OutsideTextTest()
    {
        DeviceDetailCalls::install(&calls);
        window.show();
    }
    ~OutsideTextTest() override { DeviceDetailCalls::install(nullptr); }

    QObject* popup() { return find<QObject>("popup"); }
    DeviceDetailViewModel* detail() { return find<DeviceDetailViewModel>("deviceDetail"); }

    // Shows the popup on `snapshot`, its views' calls answered.
    void open(StateSnapshot snapshot)
    {
        bridge.state = std::move(snapshot);
        load(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Tovrin/PopupRoot.qml")));
        answer();
    }
    // Runs every call posted so far through the scripted calls, as the state thread would.
    void answer()
    {
        for (; answered_ < bridge.callCount(); ++answered_)
            bridge.runAndComplete(answered_, nullptr, loop);
        settle();
    }
    // The page of a device found on the network, with its accounts loaded.
    void openNewDevicesPage()
    {
        const auto found = device("d1", false, R::online, C::notAuthenticated, true);
        calls.targets.insert_or_assign(found.id, Tovrind::Target(found.id, {found.host}));
        open(listing({found}));
        QMetaObject::invokeMethod(popup(), "select", Q_ARG(QString, QStringLiteral("d1")));
        answer();
    }
    // Fails the call posted last with the device's `message`.
    void failLast(const std::string& message)
    {
        ASSERT_GT(bridge.callCount(), answered_);
        answered_ = bridge.callCount();
        bridge.complete(answered_ - 1,
                        std::make_exception_ptr(Tovrind::Error(400, message, Tovrind::Error::Kind::server)));
        settle();
    }
    // Draws the window, as the panel would: markup lays itself out, and fetches its pictures, then.
    void draw() { EXPECT_FALSE(window.grabWindow().isNull()); }

    asio::io_context loop;
    testing::ScriptedDetailCalls calls;

private:
    std::size_t answered_ = 0;
};

TEST_F(OutsideTextTest, NamesAndMessagesFromOutsideShowAsWrittenOnEveryScreenAndFetchNothing)
{
    testing::FetchListener listener;
    struct Case {
        const char* where;
        // Brings the text to its place on the screen.
        std::function<Shown(const std::string& text)> show;
    };
    const Case cases[] = {
        {"a device's name and host on its card",
         [this](const std::string& text) {
             auto named = called(text, device("d1", true, R::online, C::connected));
             named.host = text + ".local";
             open(listing({named, device("d2", true)}));
             return Shown{{text, text + ".local"}};
         }},
        {"a device's host in its card's tool tip",
         [this](const std::string& text) {
             auto named = device("d1", true);
             named.host = text;
             open(listing({named, device("d2", true)}));
             auto* tip = firstNamed(window.contentItem(), "hostTip");
             if (!tip) {
                 ADD_FAILURE() << "the card has no tool tip of its own";
                 return Shown{};
             }
             tip->setProperty("delay", 0);
             QMetaObject::invokeMethod(tip, "open");
             settle();
             return Shown{{text}, tip->property("contentItem").value<QQuickItem*>()};
         }},
        {"a new device's name on the welcome card",
         [this](const std::string& text) {
             open(listing({called(text, device("d1", false, R::online, C::notAuthenticated, true))}));
             return Shown{{text}};
         }},
        {"the host of a device that must be updated",
         [this](const std::string& text) {
             auto snapshot = listing({});
             snapshot.updateRequiredDevices = {{text}};
             open(snapshot);
             return Shown{{text}};
         }},
        {"the user name and model in a device page's title",
         [this](const std::string& text) {
             auto named = device("d1", true, R::online, C::connected);
             named.userName = text;
             named.model = text;
             open(listing({named}));
             return Shown{{"\u2068" + text + "\u2069\u2019s " + text}};
         }},
        {"account names in the picker and the password prompt",
         [this](const std::string& text) {
             calls.accounts = {account("0", text), account("1", "Bo")};
             openNewDevicesPage();
             return Shown{{"Enter the password for \u2068" + text + "\u2069:", firstWord(text)}};
         }},
        {"the device's message when signing in failed",
         [this](const std::string& text) {
             calls.accounts = {account("0", "Owner")};
             openNewDevicesPage();
             auto* form = detail()->rules()->signIn().form();
             form->setPassword("secret");
             form->submit();
             failLast(text);
             return Shown{{text}};
         }},
        {"the device's message when disconnecting failed",
         [this](const std::string& text) {
             open(listing({device("d1", true, R::online, C::connected)}));
             detail()->disconnectDevice();
             failLast(text);
             return Shown{{text}};
         }},
        {"a share's name on its row",
         [this](const std::string& text) {
             open(sharingPage({{.name = text, .path = "/srv/share", .sharename = text, .mountPath = "/run/share",
                                     .status = MountStatus::mounted}}));
             return Shown{{text}};
         }},
        {"the device's message when sharing the Home folder failed",
         [this](const std::string& text) {
             open(sharingPage({}));
             QMetaObject::invokeMethod(detail()->property("sharedFolders").value<QObject*>(), "shareHomeFolder");
             failLast(text);
             return Shown{{text}};
         }},
        {"the device's message under a typed address",
         [this](const std::string& text) {
             open(listing({}));
             QMetaObject::invokeMethod(popup(), "showAddressConnection");
             settle();
             auto* address = find<QObject>("addressConnection");
             address->setProperty("address", QStringLiteral("tovrin.local"));
             QMetaObject::invokeMethod(address, "connect");
             failLast(text);
             return Shown{{text}};
         }},
    };
    for (const auto& text : testing::hostileTexts(listener)) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.where) + ": " + text);
            const auto shown = c.show(text);
            draw();
            for (const auto& literal : shown.literals)
                EXPECT_TRUE(testing::showsLiterally(shown.root ? *shown.root : *window.contentItem(),
                                                    QString::fromStdString(literal)));
        }
    }
    settle();
    EXPECT_FALSE(listener.wasAsked()) << "a picture named in a text was fetched";
}

}
}
