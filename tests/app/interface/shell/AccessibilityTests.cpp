/*
 * Checks what a screen reader gets of the running panel on two levels: Qt's accessible tree and
 * its events inside the application, and the answers and speech that come over the accessibility
 * bus. Recursive walks turn the tree into plain values that tests compare as whole lists.
 * `HeardEvents` and `HeardCheckedChanges` share one event sink, taken when made and given back
 * when destroyed, so two of them must not overlap. A test puts its replies in `calls` or `bridge`,
 * shows a snapshot, acts, settles and reads; one that shows a new panel per case resets the old
 * one first.
 */
#include "app/interface/accessibility/AccessibilityEventFilter.h"
#include "kit/api/discovery/ManualDiscoveryError.h"
#include "tests/app/interface/accessibility/AtSpiReader.h"
#include "tests/app/interface/accessibility/ReaderSpeech.h"
#include "kit/api/requests/Error.h"
#include "tests/app/interface/bridge/DeviceFixtures.h"
#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/detail/DetailFixtures.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QAccessible>
#include <QMetaObject>
#include <QDBusArgument>
#include <QQuickItem>

#include "tests/support/HangGuard.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovrin::interface {
namespace {

using namespace std::chrono_literals;
using R = DeviceReachability;
using C = ConnectionState;
using testing::listing;

using testing::focusDelay;

// What a screen reader finds of one control.
struct Control {
    std::string name;
    std::string description;
    // Covers both fields, so a test that compares a whole list of controls also fails when a
    // description alone has changed.
    friend bool operator==(const Control&, const Control&) = default;
    // GoogleTest prints a value through this operator when a comparison fails; without it a
    // failure would show the object's raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Control& control)
    {
        return out << '"' << control.name << "\" (" << control.description << ')';
    }
};

// Every shown control that can take the focus, in the tree's order.
void focusable(QAccessibleInterface& node, std::vector<Control>& found)
{
    const auto state = node.state();
    // An invisible node ends the walk for its whole subtree, so a control below a hidden pane is
    // left out whatever its own state says.
    if (state.invisible)
        return;
    // A match does not end the walk: the node goes in ahead of its children, and they are searched
    // too. The expected lists are written in this parent-first order.
    if (state.focusable)
        found.push_back({node.text(QAccessible::Name).toStdString(), node.text(QAccessible::Description).toStdString()});
    for (int index = 0; index < node.childCount(); ++index)
        if (auto* below = node.child(index))
            focusable(*below, found);
}

// What the panel told assistive technology, as the platform's bridge would have passed it on.
struct Event {
    QAccessible::Event type;
    QAccessible::Role role;
    std::string name;
    std::string description;
    // The text that an edit put in or took out.
    std::string edited;
    // Its object, which a screen reader asks for more once the event reaches it.
    QAccessible::Id object = 0;
    friend bool operator==(const Event&, const Event&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Event& event)
    {
        // The type prints in hex, and `std::dec` puts the stream back before the role: Qt's
        // ObjectShow, 0x8002, reads as "event 8002". The object is compared but not printed, so
        // two events that print alike may still be unequal.
        return out << "event " << std::hex << int(event.type) << std::dec << " of role " << int(event.role) << " \""
                   << event.name << "\" (" << event.description << ") [" << event.edited << ']';
    }
};

// The events as assistive technology hears them, in place of the platform's bridge.
class HeardEvents {
public:
    HeardEvents()
    {
        // `hear` is static and carries no object, so it finds this instance's list through the
        // static pointer. The pointer is set before the sink is taken, so the first event already
        // has a place to go.
        heard_ = &events;
        sendAccessibilityEventsTo(hear);
    }
    // Undoes the constructor in reverse: the sink is given back first, and then the pointer to a
    // list that is about to go is dropped.
    ~HeardEvents()
    {
        sendAccessibilityEventsTo(nullptr);
        heard_ = nullptr;
    }

    std::vector<Event> events;

private:
    static void hear(QAccessibleEvent* event)
    {
        // An ObjectDestroyed event is dropped before its node is looked up, as there is nothing
        // left to read a name or a role from.
        if (!heard_ || event->type() == QAccessible::ObjectDestroyed)
            return;
        // The words are copied while the event is being delivered, not when a test looks at them.
        // An alert that showed empty and got its text later is therefore recorded with an empty
        // name, which is how a test can tell the two apart.
        if (auto* node = event->accessibleInterface())
            heard_->push_back({event->type(), node->role(), node->text(QAccessible::Name).toStdString(),
                               node->text(QAccessible::Description).toStdString(), edited(*event),
                               QAccessible::uniqueId(node)});
    }

    static std::string edited(QAccessibleEvent& event)
    {
        // The type decides which event class the reference really is, and so which cast is valid.
        // Qt sends an insertion, a removal and a replacement as three separate classes.
        switch (event.type()) {
        case QAccessible::TextInserted:
            return static_cast<QAccessibleTextInsertEvent&>(event).textInserted().toStdString();
        case QAccessible::TextRemoved:
            return static_cast<QAccessibleTextRemoveEvent&>(event).textRemoved().toStdString();
        case QAccessible::TextUpdated: {
            // A replacement yields both sides in one string, the old text first: "abc" replaced by
            // "xy" gives "abcxy". A check for leaked characters thus covers what went out as well
            // as what came in.
            auto& update = static_cast<QAccessibleTextUpdateEvent&>(event);
            return update.textRemoved().toStdString() + update.textInserted().toStdString();
        }
        // Other events carry no edited text, so a check on `edited` passes them by.
        default:
            return {};
        }
    }

    // One pointer for the whole class, which is why a second live instance would take the events
    // away from the first.
    static inline std::vector<Event>* heard_ = nullptr;
};

// The alerts that showed, as they read then.
std::vector<Event> alertsShown(const std::vector<Event>& events)
{
    std::vector<Event> shown;
    // Keeps the order heard and drops no duplicates: an alert that shows twice is listed twice,
    // which a test that expects exactly one depends on. Other events of an alert, such as a change
    // of its name, do not count.
    std::ranges::copy_if(events, std::back_inserter(shown), [](const Event& event) {
        return event.type == QAccessible::ObjectShow && event.role == QAccessible::Notification;
    });
    return shown;
}

// A text shown on its own, as a screen reader finds it.
struct Shown {
    QAccessible::Role role;
    std::string text;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown)
    {
        // Anything but a heading or a notification prints as "text"; of the roles that `texts`
        // collects, that leaves StaticText.
        const char* kind = shown.role == QAccessible::Heading        ? "heading"
                           : shown.role == QAccessible::Notification ? "notification"
                                                                     : "text";
        return out << kind << " \"" << shown.text << '"';
    }
};

// Every shown text of the tree, in its order.
void texts(QAccessibleInterface& node, std::vector<Shown>& found)
{
    // Skips the subtree of a hidden node, as `focusable` does, so the text of a screen that stays
    // loaded but hidden is not listed.
    if (node.state().invisible)
        return;
    const auto role = node.role();
    // There is no check for an empty name: a shown text that says nothing enters the list as an
    // empty string and makes the comparison fail.
    if (role == QAccessible::StaticText || role == QAccessible::Heading || role == QAccessible::Notification)
        found.push_back({role, node.text(QAccessible::Name).toStdString()});
    for (int index = 0; index < node.childCount(); ++index)
        if (auto* below = node.child(index))
            texts(*below, found);
}

// The shown control named `name` below `node`, as a screen reader finds it.
QAccessibleInterface* shownNamed(QAccessibleInterface& node, const QString& name)
{
    if (node.state().invisible)
        return nullptr;
    // The node is tested before its children and the first match wins, so where a container and
    // something inside it carry the same name, the container is returned. Use `named` where a
    // second match matters.
    if (node.text(QAccessible::Name) == name)
        return &node;
    for (int index = 0; index < node.childCount(); ++index)
        if (auto* below = node.child(index))
            if (auto* found = shownNamed(*below, name))
                return found;
    return nullptr;
}

// A screen reader runs from before the panel is made, as it does for a user who needs one: these
// tests start on a desktop where one runs (--screen-reader), whose accessibility bus turns Qt's
// accessibility on as the application starts.
class AccessibilityTest : public testing::ShownPanel {
protected:
    void SetUp() override
    {
        // The accessibility bus turns Qt's accessibility on some time after the start, so the flag
        // is polled, not read once. A fatal failure in SetUp keeps the test body from running, so
        // a missing reader gives this message in place of misleading failures further on.
        ASSERT_TRUE(testing::eventually(QAccessible::isActive))
            << "no screen reader runs: run these tests with --screen-reader";
    }

    std::vector<Shown> shownTexts()
    {
        std::vector<Shown> found;
        // Without an accessible window the list stays empty, and the caller's comparison with the
        // expected texts reports it.
        if (auto* window = QAccessible::queryAccessibleInterface(panel.get()))
            texts(*window, found);
        return found;
    }

    QObject& passwordForm()
    {
        // Looked up anew on each call, because a test may reset the panel between its cases and
        // the form goes with it. A panel with the device page must be shown before this is called.
        return *panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"))
                    ->property("passwordForm").value<QObject*>();
    }

    // Signs in to the selected account with `password`, the device answering `reply`.
    void signIn(const char* password, testing::Reply reply)
    {
        // The reply has to be in place before `submit`, which makes the form ask for it. An empty
        // reply stands for success, as in the case of a sign-in that succeeds.
        calls.signInReply = std::move(reply);
        // The password goes in through the form's property and not through keys, so the sign-in
        // works wherever the focus is.
        passwordForm().setProperty("password", QString::fromLatin1(password));
        QMetaObject::invokeMethod(&passwordForm(), "submit");
        settle();
    }

    // Types a whole code, which sends itself, the device answering `reply`.
    void enterCode(testing::Reply reply)
    {
        // Needs the code step on screen, which the tests reach through a sign-in refused with
        // "Missing 2FA code". The six digits are handed over in one go and nothing has to be
        // submitted after them.
        calls.signInReply = std::move(reply);
        QMetaObject::invokeMethod(&passwordForm(), "codeChanged", Q_ARG(QString, QStringLiteral("123456")));
        settle();
    }

    // The connect-by-address screen, with `typed` in its focused field.
    QQuickItem* typeAddress(const QString& typed)
    {
        // With two devices the panel opens on its list; a lone device may open on its own page.
        // The address screen is then asked of the popup by name.
        show(listing({testing::device("d1"), testing::device("d2")}));
        QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")), "showAddressConnection");
        settle();
        auto* field = testing::child(*panel->contentItem(), "addressField");
        // A fatal assertion needs a function that returns nothing, so a missing field is recorded
        // here as a plain failure and passed on as null. Callers assert on the returned pointer
        // before they use it.
        EXPECT_TRUE(field);
        if (!field)
            return nullptr;
        // The keys that `type` sends go to the focused item, so the focus has to be set before the
        // typing.
        field->forceActiveFocus(Qt::TabFocusReason);
        type(typed);
        return field;
    }

    // The connect-by-address screen, with an address typed that no device answers at.
    void showAddressError() { ASSERT_TRUE(typeAddress(QStringLiteral("10.9.9.9"))); }

    void connectToAddress()
    {
        // The failure has to be set before Return starts the search, and an address must already
        // be typed, as `showAddressError` leaves it. It stays set until the test clears
        // `failsWork`, so a later case would meet it too.
        bridge.failsWork = std::make_exception_ptr(
            Tovrind::ManualDiscoveryError(Tovrind::ManualDiscoveryError::Kind::noDeviceFound));
        press(Qt::Key_Return);
    }

    std::vector<Control> controls()
    {
        std::vector<Control> found;
        auto* window = QAccessible::queryAccessibleInterface(panel.get());
        // No accessible window means an empty list, which the comparison in the test then reports.
        if (window)
            focusable(*window, found);
        return found;
    }

    // As a click on the device's card does.
    void openDetail(const char* deviceId)
    {
        auto* popup = panel->rootObject()->findChild<QObject*>(QStringLiteral("popup"));
        // A fatal assertion leaves just this helper: the failure is recorded, and the test that
        // called it carries on with its next line.
        ASSERT_TRUE(popup);
        QMetaObject::invokeMethod(popup, "select", Q_ARG(QString, QString::fromLatin1(deviceId)));
        settle();
    }

    // Calls a function of the device page by its name, without arguments, as a press on the
    // matching button would. The page must already be shown.
    void select(const char* method)
    {
        auto* detail = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"));
        ASSERT_TRUE(detail);
        QMetaObject::invokeMethod(detail, method);
        settle();
    }

    QObject* picker()
    {
        return panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"))->property("picker").value<QObject*>();
    }

    // Moves the focus to the shown control named `name`, as Tab does.
    void focusOn(const char* name)
    {
        // Finds the control by its accessible name, so the name also has to be right for the focus
        // to move. The text is read as UTF-8, and the first shown match is taken.
        auto* control = shownNamed(*QAccessible::queryAccessibleInterface(panel.get()), QString::fromUtf8(name));
        ASSERT_TRUE(control) << name;
        // The cast holds because the named controls here are Qt Quick items. The tab reason makes
        // the move count as one by keyboard, as it would for someone who cannot see the panel.
        static_cast<QQuickItem*>(control->object())->forceActiveFocus(Qt::TabFocusReason);
        settle();
    }

    // A screen reader's end of the accessibility bus, made as a test first asks for it.
    testing::AtSpiReader& reader()
    {
        if (!reader_) {
            // Connecting is put off until a test asks, so tests that stay inside the application
            // need no bus connection. Since a reference is returned, a failed connection cannot be
            // handed back as null; it is thrown with its cause, which GoogleTest reports as a
            // failure of the test.
            std::string whyNot;
            reader_ = testing::AtSpiReader::connect(whyNot);
            if (!reader_)
                throw std::runtime_error(whyNot);
        }
        return *reader_;
    }

    QAccessibleInterface& accessible(const char* objectName)
    {
        // Finds the item by its object name, not by the name a reader hears, so a test can go on
        // to check that heard name. Qt keeps an item's accessible interface while the item lives,
        // so tests hold on to the reference and read it again after a change.
        auto* item = testing::child(*panel->rootObject(), objectName);
        EXPECT_TRUE(item) << objectName;
        auto* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        EXPECT_TRUE(node) << objectName;
        return *node;
    }

private:
    // Belongs to the fixture, and GoogleTest makes one fixture per test, so a connection and the
    // events it has collected do not carry over to the next test.
    std::unique_ptr<testing::AtSpiReader> reader_;
};

// Everything a screen reader can get of a field's text, through each way it may ask.
std::vector<std::string> readableText(QAccessibleInterface& field)
{
    // The value comes first and is the whole result for a field without a text interface. With
    // one, the whole text and three reads for each of three boundaries follow, which makes 1 + 1 +
    // 9 = 11 strings.
    std::vector<std::string> read{field.text(QAccessible::Value).toStdString()};
    auto* text = field.textInterface();
    if (!text)
        return read;
    read.push_back(text->text(0, text->characterCount()).toStdString());
    for (auto boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
        // The text interface wants somewhere to put the run it read. The positions are not looked
        // at here; `readEveryWay` checks those.
        int start = 0;
        int end = 0;
        read.push_back(text->textAtOffset(0, boundary, &start, &end).toStdString());
        read.push_back(text->textAfterOffset(0, boundary, &start, &end).toStdString());
        // Asked from the end of the text, since nothing comes before offset 0 and the read would
        // have nothing to give away.
        read.push_back(text->textBeforeOffset(text->characterCount(), boundary, &start, &end).toStdString());
    }
    return read;
}

// The device answers a sign-in with this message.
testing::Reply refused(const char* message)
{
    // The message, not the status, steers the form: "Missing 2FA code" leads to the code step both
    // with this 401 and with the 400 that the names test sends, while "Incorrect password" is
    // shown as an alert.
    return testing::failingWith(Tovrind::Error(401, message, Tovrind::Error::Kind::server));
}

// A signed-in device reached at `host`. It lists a second address, "box.local", so its page offers
// two addresses to open and copy; a test that wants one overwrites `addresses`.
Device connectedAt(std::string host)
{
    auto device = testing::detailDevice(R::online, true, C::connected);
    device.host = host;
    device.connectionHost = host;
    device.addresses = {host, "box.local"};
    return device;
}

// A signed-in device at 10.0.0.5 whose account shares these folders.
StateSnapshot sharing(std::vector<Share> shares)
{
    auto device = connectedAt("10.0.0.5");
    // Drops the second address that `connectedAt` adds, which leaves a shorter page for the tests
    // about folders.
    device.addresses = {"10.0.0.5"};
    device.shares = std::move(shares);
    // The braces copy the device, so it must be complete by now: a share added to `device` after
    // this line would not reach the snapshot.
    auto snapshot = listing({device});
    // The answers are kept by device id, apart from the device itself. Both flags are set along
    // with the shares, so the snapshot says that sharing is on and that its list has arrived.
    snapshot.answers[device.id].isFileSharingEnabled = true;
    snapshot.answers[device.id].hasShareList = true;
    return snapshot;
}

TEST_F(AccessibilityTest, ThePanelCarriesTheAppsName)
{
    show(listing({}));
    auto* window = QAccessible::queryAccessibleInterface(panel.get());
    ASSERT_TRUE(window);
    EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Tovrin"));
}

// A screen reader acts on a control through its actions, as a click does.
TEST_F(AccessibilityTest, AControlsPressActionActsAsItsClick)
{
    show(listing({}));
    auto* window = QAccessible::queryAccessibleInterface(panel.get());
    ASSERT_TRUE(window);
    // The apostrophe is the typographic one, U+2019, as in the label. The match is exact, so a
    // straight apostrophe would find nothing.
    auto* link = shownNamed(*window, QStringLiteral("Can’t find your Tovrin? Connect by address"));
    ASSERT_TRUE(link && link->actionInterface());
    // The action is looked for among the offered ones first, because `doAction` returns nothing
    // and would not tell an unknown action from one that had no effect.
    ASSERT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settle();
    // The result is read from the popup's own state, which shows that the action did the work of
    // the click and was not merely accepted.
    EXPECT_EQ(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup"))->property("screen").toString(),
              QStringLiteral("address"));
}

TEST_F(AccessibilityTest, AHiddenPasswordGivesAwayNoCharacterAndAShownOneReads)
{
    // Set before `show`, because the sign-in page asks for the accounts as it opens.
    calls.accounts = {testing::account("0", "Owner")};
    show(listing({testing::detailDevice(R::online, true, C::expired)}));
    // The page moves the focus to its password field after a delay. Keys go to whatever holds the
    // focus, so typing sooner could miss the field.
    wait(focusDelay);
    {
        // The listener lives in this block alone. Further down the password is shown on purpose,
        // and events that carry its characters would then be right.
        HeardEvents heard;
        type(QStringLiteral("secret-XYZ"));
        // `find_first_of` looks for any one of these characters, not for the word. The set holds
        // each distinct character of "secret-XYZ", so an event that gave away a single letter
        // would fail.
        for (const auto& event : heard.events)
            EXPECT_EQ(event.edited.find_first_of("secrtXYZ-"), std::string::npos) << event;
    }

    auto& field = accessible("passwordField");
    EXPECT_EQ(field.role(), QAccessible::EditableText);
    EXPECT_TRUE(field.state().passwordEdit) << "read as a password field";
    EXPECT_EQ(field.text(QAccessible::Name), QStringLiteral("Password"));
    // The count of bullets, U+25CF, must equal the length, so one real character among them fails
    // the check. An empty read passes, as it gives nothing away.
    for (const auto& read : readableText(field))
        EXPECT_EQ(QString::fromStdString(read).count(QChar(0x25CF)), qsizetype(QString::fromStdString(read).size()))
            << '"' << read << "\" gives away what was typed";

    QMetaObject::invokeMethod(&passwordForm(), "toggleShowPassword");
    settle();
    // `field` was obtained while the text was hidden and still serves: the toggle changes the same
    // item and does not replace it.
    EXPECT_FALSE(field.state().passwordEdit);
    EXPECT_EQ(field.text(QAccessible::Value), QStringLiteral("secret-XYZ"));
    // The first six characters of "secret-XYZ", which shows that the text interface as well as the
    // value now reads plainly.
    EXPECT_EQ(field.textInterface()->text(0, 6), QStringLiteral("secret"));
}

// Where typing goes shows at a glance: each text field draws a ring round itself while it has
// the focus, however the focus came, that stands out at least 3:1 from either side, as a
// button's does; without the focus it draws none.
TEST_F(AccessibilityTest, EachTextFieldDrawsAFocusRingThatStandsOut)
{
    // `show` brings up the screen and leaves the focus in the field named beside it, one by typing
    // an address and the other by waiting for the page to move the focus there.
    const struct {
        const char* field;
        std::function<void()> show;
    } fields[] = {
        {"addressField", [&] { showAddressError(); }},
        {"passwordField", [&] {
             calls.accounts = {testing::account("0", "Owner")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             wait(focusDelay);
         }},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.field);
        field.show();
        auto* focusedField = testing::child(*panel->contentItem(), field.field);
        ASSERT_TRUE(focusedField && focusedField->hasActiveFocus());
        // The ring lies in the field's own frame, which may hold the field.
        QQuickItem* ring = nullptr;
        // Climbs from the field itself outwards and stops at the first frame that holds a ring.
        // Searching from the top of the window could turn up the ring of another field.
        for (auto* frame = focusedField; frame && !ring; frame = frame->parentItem())
            ring = testing::child(*frame, "fieldFocusRing");
        ASSERT_TRUE(ring);
        expectRingShown(*ring);
        // One pixel in from the left edge at half height lies on the ring's side, clear of its
        // corners. The point is worked out while the ring is shown, so that the same spot can be
        // sampled again later.
        const QPointF onRing = ring->mapToScene(QPointF(1, ring->height() / 2));
        const QRgb focusedPixel = picture().pixel(onRing.toPoint());

        // The focus leaves for the next control.
        press(Qt::Key_Tab);
        ASSERT_FALSE(focusedField->hasActiveFocus());
        // The visible flag and the pixel are both checked: the pixel tells whether the picture
        // really changed, which the flag alone does not prove.
        EXPECT_FALSE(ring->isVisible());
        EXPECT_NE(picture().pixel(onRing.toPoint()), focusedPixel) << "the field looks the same without the focus";
        panel.reset();
        settle();
    }
}

// Whatever changes a hidden field's text, every event that tells of it (each edit's insert and
// removal included) gives none of the characters: at most a bullet for each.
TEST_F(AccessibilityTest, AHiddenFieldGivesItsCharactersInNoEventTypedReplacedOrCleared)
{
    // There are two accounts because the last change picks the other one, which has to empty the
    // field.
    calls.accounts = {testing::account("0", "Owner Lee"), testing::account("1", "Ann")};
    show(listing({testing::detailDevice(R::online, true, C::expired)}));
    wait(focusDelay);
    auto* item = testing::child(*panel->contentItem(), "passwordField");
    ASSERT_TRUE(item);
    item->forceActiveFocus(Qt::TabFocusReason);
    auto& field = accessible("passwordField");
    auto* picker = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"))->property("picker").value<QObject*>();
    // The typed passwords in pieces, split at their hyphens, with "QW" for the text typed over a
    // selection. A name or a description that quoted part of a password would hold one of these
    // pieces.
    const std::vector<std::string> secrets{"secret", "XYZ", "QW", "other", "PQR", "third", "JK"};
    struct Change {
        const char* change;
        std::function<void()> make;
        bool toldAsAnEdit;  // Qt Quick tells of a key typed by the caret's move alone
    };
    // The changes run in this order on one field, and each starts from what the one before it
    // left. Typing over the selection needs "secret-XYZ" in place, and both clearings need a text
    // to clear, so the entries cannot be reordered freely.
    const Change changes[] = {
        {"typed", [&] { type(QStringLiteral("secret-XYZ")); }, false},
        {"typed over a selection",
         [&] {
             // Selects positions 2 up to 6 of "secret-XYZ", which is "cret"; typing "QW" over it
             // leaves "seQW-XYZ".
             field.textInterface()->setSelection(0, 2, 6);
             type(QStringLiteral("QW"));
         },
         false},
        {"replaced by the form",
         [&] {
             passwordForm().setProperty("password", QStringLiteral("other-PQR"));
             settle();
         },
         true},
        {"cleared by the form",
         [&] {
             passwordForm().setProperty("password", QString());
             settle();
         },
         true},
        {"typed again", [&] { type(QStringLiteral("third-JK")); }, false},
        {"cleared as another account is picked",
         [&] {
             QMetaObject::invokeMethod(picker, "avatarTapped", Q_ARG(int, 1));
             settle();
         },
         true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        // A new listener for each change, so a failure names the change that caused the event.
        HeardEvents heard;
        c.make();
        const auto edits = std::ranges::count_if(heard.events, [&](const Event& event) {
            // Counts edits of this field alone. Events keep an id and not a pointer, so the
            // field's own id is asked for the comparison.
            return event.object == QAccessible::uniqueId(&field) &&
                   (event.type == QAccessible::TextInserted || event.type == QAccessible::TextRemoved ||
                    event.type == QAccessible::TextUpdated);
        });
        // Without this, a change that sent no event at all would pass the checks below, which can
        // judge just what was heard.
        if (c.toldAsAnEdit)
            EXPECT_GT(edits, 0) << "no edit heard in " << ::testing::PrintToString(heard.events);
        for (const auto& event : heard.events) {
            EXPECT_EQ(QString::fromStdString(event.edited).count(QChar(0x25CF)), qsizetype(QString::fromStdString(event.edited).size()))
                << event;
            // Names and descriptions are searched for whole pieces of the passwords and not for
            // single letters, since ordinary words such as "Password" share letters with them.
            for (const auto& secret : secrets)
                EXPECT_EQ((event.name + event.description).find(secret), std::string::npos) << event;
        }
    }
    // The last change picked another account, so the text typed for the first one must be gone.
    EXPECT_EQ(field.text(QAccessible::Value), QString()) << "the field was cleared";
}

TEST_F(AccessibilityTest, TheChosenAccountIsReadAsSelectedAtOnceAndSaysSo)
{
    calls.accounts = {testing::account("0", "Owner Lee"), testing::account("1", "Ann")};
    show(listing({testing::detailDevice(R::online, true, C::expired)}));
    // Picks the two avatars out of the page's controls and keeps their order. It reads the tree
    // afresh on each call, so the same lambda serves before and after the choice.
    auto avatars = [&] {
        std::vector<Control> found;
        for (const auto& control : controls())
            if (control.name == "Owner Lee" || control.name == "Ann")
                found.push_back(control);
        return found;
    };
    // Fixes the starting point: the first account is chosen without a tap. If that did not hold,
    // the change checked below would prove nothing.
    ASSERT_EQ(avatars(), (std::vector<Control>{{"Owner Lee", "Selected account"}, {"Ann", "Select this account"}}));

    HeardEvents heard;
    auto* picker = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"))
                       ->property("picker").value<QObject*>();
    // The index counts from zero, so 1 is "Ann".
    QMetaObject::invokeMethod(picker, "avatarTapped", Q_ARG(int, 1));
    settle();

    EXPECT_EQ(avatars(), (std::vector<Control>{{"Owner Lee", "Select this account"}, {"Ann", "Selected account"}}));
    // The event holds the description as it read when the event was sent, so one sent before the
    // new words were in place would not match.
    const auto told = std::ranges::find_if(heard.events, [](const Event& event) {
        return event.type == QAccessible::DescriptionChanged && event.name == "Ann" &&
               event.description == "Selected account";
    });
    EXPECT_NE(told, heard.events.end())
        << "no word of the new choice in " << ::testing::PrintToString(heard.events);
    // Asked for both accounts, because a choice changes two states: one avatar becomes selected
    // and the other stops being so.
    auto selected = [&](const char* name) {
        for (const auto& event : heard.events)
            if (event.type == QAccessible::StateChanged && event.name == name)
                return true;
        return false;
    };
    EXPECT_TRUE(selected("Ann"));
    EXPECT_TRUE(selected("Owner Lee"));
}

TEST_F(AccessibilityTest, EveryTextOfEveryScreenIsReadWithItsRole)
{
    using Q = QAccessible;
    // The expected texts are the complete list in tree order, so a text that is missing, extra,
    // out of place or given the wrong role fails the case.
    struct Case {
        const char* screen;
        std::function<void()> open;
        std::vector<Shown> expected;
    };
    const Case cases[] = {
        {"the device list",
         [&] { show(listing({testing::device("d1"), testing::device("d2")})); },
         {{Q::Heading, "Welcome to tovrinOS"}, {Q::StaticText, "Found 2 devices on your network"}}},
        {"the empty list",
         [&] { show(listing({})); },
         {{Q::Heading, "Welcome to tovrinOS"}, {Q::StaticText, "No Tovrin devices found on your network"}}},
        {"a failed sign-in with two accounts",
         [&] {
             // The accounts stay in `calls` from one case to the next, so a case that depends on
             // how many there are sets them itself.
             calls.accounts = {testing::account("0", "Owner Lee"), testing::account("1", "Ann")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             signIn("hunter2", refused("Incorrect password"));
         },
         {{Q::Heading, "Tovrin Kelpa"},
          {Q::Notification, "Session expired"},
          {Q::StaticText, "Owner"},
          {Q::StaticText, "Enter the password for Owner Lee:"},
          {Q::Notification, "Incorrect password"}}},
        {"a rejected code",
         [&] {
             calls.accounts = {testing::account("0", "Owner")};
             show(listing({testing::detailDevice(R::online, false, C::notAuthenticated)}));
             // A lone device made with `false` is opened by hand here, while the cases that pass
             // `true` are on the device page as soon as it is listed.
             openDetail("d1");
             // This refusal moves the form on to the code step and leaves no alert behind, so the
             // one expected below comes from the rejected code.
             signIn("hunter2", refused("Missing 2FA code"));
             enterCode(refused("Incorrect 2FA code"));
         },
         {{Q::Heading, "Tovrin Kelpa"},
          {Q::StaticText, "Ready to connect"},
          {Q::StaticText, "Enter the code from your authenticator app"},
          {Q::Notification, "Incorrect 2FA code"}}},
        {"accounts that could not be loaded",
         [&] {
             calls.accounts = {testing::account("0", "Owner")};
             // The failing list has to be set before the panel shows, since the page loads the
             // accounts as it opens.
             calls.list = testing::failingWith(std::runtime_error("unreachable"));
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
         },
         {{Q::Heading, "Tovrin Kelpa"}, {Q::Notification, "Session expired"}, {Q::Notification, "Couldn\u2019t load accounts."}}},
        {"a signed-in device that shares folders",
         [&] {
             show(sharing({{.name = "Media", .path = "/srv/Media", .sharename = "Media", .mountPath = std::nullopt,
                            .status = MountStatus::unmounted}}));
         },
         {{Q::Heading, "Tovrin Kelpa"},
          {Q::StaticText, "Connected \u00b7 Local network"},
          {Q::Heading, "Access tovrinOS"},
          {Q::Heading, "File Sharing"},
          {Q::StaticText, "Your shared folders appear in your file manager under Network"}}},
        {"the browser settings",
         [&] {
             show(listing({connectedAt("10.0.0.5")}));
             select("openBrowserSettings");
         },
         {{Q::Heading, "Tovrin Kelpa"},
          {Q::StaticText, "Connected \u00b7 Local network"},
          {Q::Heading, "Browser Settings"},
          {Q::StaticText, "Always Use HTTPS Locally"},
          {Q::StaticText, "Some apps need HTTPS in the browser to work correctly. HTTPS is for browser compatibility, "
                          "not private access. For private access, use Tailscale."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        c.open();
        EXPECT_EQ(shownTexts(), c.expected);
        // The panel goes first, and `settle` lets its removal finish before the next case shows a
        // new one.
        panel.reset();
        settle();
        // `calls` outlives the panel, so a failure set by one case is cleared here before the next
        // page loads its accounts.
        calls.list = {};
    }
}

// A screen reader hears an error as it appears: an alert that shows once, already reading the
// error and not renamed after, and the sign-in field the error is about, which keeps the focus,
// describing it.
TEST_F(AccessibilityTest, AnErrorIsAnnouncedAsItAppears)
{
    // `open` leads up to the moment before the error and `fail` causes it. The listener is made
    // between the two, so alerts that belong to the opening, such as "Session expired", are not
    // counted.
    struct Case {
        const char* error;
        std::function<void()> open;
        std::function<void()> fail;
        const char* field;  // the field the error is about, if any
    };
    const Case cases[] = {
        {"Incorrect password",
         [&] { show(listing({testing::detailDevice(R::online, true, C::expired)})); },
         [&] { signIn("hunter2", refused("Incorrect password")); }, "Password"},
        {"Incorrect 2FA code",
         [&] {
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             signIn("hunter2", refused("Missing 2FA code"));
         },
         [&] { enterCode(refused("Incorrect 2FA code")); },
         "Verification code"},
        {"Couldn\u2019t load accounts.",
         [&] {
             // The first load fails while the panel opens, so this alert is already there before
             // the listener is. The retry then fails too, and its error has to be announced again
             // and not pass in silence.
             calls.list = testing::failingWith(std::runtime_error("unreachable"));
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
         },
         [&] { select("retryAccounts"); }, nullptr},
        {"Some shared folders couldn\u2019t be disconnected.",
         [&] { show(listing({connectedAt("10.0.0.5")})); },
         [&] {
             calls.disconnectReply = testing::failingWith(std::runtime_error("Some shared folders couldn\u2019t be disconnected."));
             select("disconnectDevice");
         },
         nullptr},
        {"Couldn\u2019t find a Tovrin at this address. Make sure it\u2019s online and reachable.", [&] { showAddressError(); },
         [&] { connectToAddress(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        calls.accounts = {testing::account("0", "Owner")};
        c.open();
        HeardEvents heard;
        c.fail();
        const auto shown = alertsShown(heard.events);
        // Exactly one: none means that the error was not announced, and two that a reader would
        // say it twice.
        ASSERT_EQ(shown.size(), 1u) << "heard " << ::testing::PrintToString(heard.events);
        // The name was recorded as the alert showed, so an alert that appeared empty and was
        // filled in afterwards fails here.
        EXPECT_EQ(shown.front().name, c.error) << "read as it showed";
        // Equality covers the type and the object, so this finds the event that showed the alert.
        // The search for a renaming runs from there; a name set before the alert showed does no
        // harm.
        const auto after = std::ranges::find(heard.events, shown.front());
        for (const auto& event : std::ranges::subrange(after, heard.events.end()))
            EXPECT_FALSE(event.object == shown.front().object && event.type == QAccessible::NameChanged)
                << "renamed: " << event;
        if (c.field) {
            // The field has to send the change itself, with the error already as its description:
            // a reader whose focus stays in the field hears the error from there.
            const auto described = std::ranges::find_if(heard.events, [&](const Event& event) {
                return event.type == QAccessible::DescriptionChanged && event.name == c.field &&
                       event.description == c.error;
            });
            EXPECT_NE(described, heard.events.end()) << "heard " << ::testing::PrintToString(heard.events);
        }
        panel.reset();
        settle();
        // Both fakes outlive the panel; left set, these failures would reach the screens of the
        // next case.
        calls.list = {};
        bridge.failsWork = {};
    }
}

// Every shown node of the tree with this name.
void named(QAccessibleInterface& node, const std::string& name, std::vector<QAccessibleInterface*>& found)
{
    if (node.state().invisible)
        return;
    // Goes on below a match, unlike `shownNamed`, so a control and an inner text that share a name
    // are both found.
    if (node.text(QAccessible::Name).toStdString() == name)
        found.push_back(&node);
    for (int index = 0; index < node.childCount(); ++index)
        if (auto* below = node.child(index))
            named(*below, name, found);
}

TEST_F(AccessibilityTest, AControlSaysWhenItIsDisabledBusyOrEditable)
{
    // Finds the one shown node of this name. A label exposed a second time as a text inside its
    // button would give two and fail, as a reader would meet the name twice. With none found it
    // returns null, so callers assert on the result.
    auto only = [&](const std::string& name) -> QAccessibleInterface* {
        std::vector<QAccessibleInterface*> found;
        named(*QAccessible::queryAccessibleInterface(panel.get()), name, found);
        EXPECT_EQ(found.size(), 1u) << name;
        return found.empty() ? nullptr : found.front();
    };

    show(listing({testing::device("d1"), testing::device("d2")}));
    QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")), "showAddressConnection");
    settle();
    auto* connect = only("Connect");
    ASSERT_TRUE(connect);
    // Nothing has been typed yet, so there is nothing to connect to. The field itself must stay
    // enabled, or nobody could type the address.
    EXPECT_TRUE(connect->state().disabled) << "Connect with no address";
    EXPECT_FALSE(only("Tovrin address")->state().disabled);
    panel.reset();
    settle();

    show(sharing({{.name = "Backups", .path = "/srv/Backups", .sharename = "Backups", .mountPath = std::nullopt,
                   .status = MountStatus::mounting}}));
    auto* mounting = only("Backups");
    // Asserted before its states are read: a share that is being mounted could be dropped from the
    // tree as disabled, and a reader would then lose its place.
    ASSERT_TRUE(mounting) << "a mounting share stays in the tree";
    EXPECT_EQ(mounting->text(QAccessible::Description), QStringLiteral("Mounting\u2026"));
    EXPECT_TRUE(mounting->state().busy);
    EXPECT_TRUE(mounting->state().disabled);
    panel.reset();
    settle();

    calls.accounts = {testing::account("0", "Owner")};
    show(listing({testing::detailDevice(R::online, true, C::expired)}));
    // The refusal brings up the code step, where the verification field takes the place of the
    // password field.
    signIn("hunter2", refused("Missing 2FA code"));
    auto* code = only("Verification code");
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->state().editable);
    EXPECT_EQ(code->role(), QAccessible::EditableText);
}

TEST_F(AccessibilityTest, EachSignInFieldIsLabelledByItsPrompt)
{
    // Gives back a text in either case, so a field with no label fails with "labelled by 0 nodes"
    // and not on a missing front element. The field is looked up on each call, since the code
    // field is wanted after the sign-in has moved on.
    auto label = [&](const char* field) {
        const auto related = accessible(field).relations(QAccessible::Label);
        return related.size() == 1 && related.front().second == QAccessible::Label
                   ? related.front().first->text(QAccessible::Name).toStdString()
                   : "labelled by " + std::to_string(related.size()) + " nodes";
    };
    calls.accounts = {testing::account("0", "Owner Lee"), testing::account("1", "Ann")};
    show(listing({testing::detailDevice(R::online, true, C::expired)}));
    EXPECT_EQ(label("passwordField"), "Enter the password for Owner Lee:");
    signIn("hunter2", refused("Missing 2FA code"));
    EXPECT_EQ(label("codeField"), "Enter the code from your authenticator app");
}

// A share that starts or ends mounting tells the screen reader its row turned busy or back.
TEST_F(AccessibilityTest, AShareThatStartsOrEndsMountingSaysItsStateChanged)
{
    // The mount path is filled in for a mounted share alone, so the three snapshots differ just as
    // the status does and the row's other words stay the same.
    auto photos = [](MountStatus status) {
        return sharing({{.name = "Photos", .path = "/srv/Photos", .sharename = "Photos",
                         .mountPath = status == MountStatus::mounted ? std::optional<std::string>("/run/user/1000/gvfs/photos")
                                                                     : std::nullopt,
                         .status = status}});
    };
    show(photos(MountStatus::unmounted));
    // The row and its id are taken once, before the changes. The test is about one lasting row
    // that changes its state, not about a new row in its place.
    auto& row = accessible("shareButton");
    ASSERT_FALSE(row.state().busy);
    const auto id = QAccessible::uniqueId(&row);
    // Takes the share from unmounted to mounting and on to mounted. The row turns busy in the
    // first step and back in the second, and each step has its own listener.
    for (const auto [status, busy] : {std::pair(MountStatus::mounting, true), std::pair(MountStatus::mounted, false)}) {
        SCOPED_TRACE(busy ? "mounting" : "mounted");
        HeardEvents heard;
        // `relist` hands the open panel a new snapshot. Showing a panel again would make new rows
        // and lose the change of state.
        relist(photos(status));
        // Checked before `row` is read again: had the list been rebuilt, the reference would
        // belong to a row that is gone.
        ASSERT_EQ(QAccessible::uniqueId(&accessible("shareButton")), id) << "the row stays";
        EXPECT_EQ(row.state().busy, busy);
        // Narrowed to the row's own id, because other nodes may change state as the snapshot comes
        // in.
        const auto changed = std::ranges::count_if(
            heard.events, [&](const Event& event) { return event.type == QAccessible::StateChanged && event.object == id; });
        EXPECT_GT(changed, 0) << "heard " << ::testing::PrintToString(heard.events);
    }
}

TEST_F(AccessibilityTest, AnAlertsButtonsAreReadAndTabbedInTheOrderSeen)
{
    show(listing({connectedAt("10.0.0.5")}));
    select("openBrowserSettings");
    auto* settings = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"))
                         ->property("browserSettings").value<QObject*>();
    // Turning the preference on does not change it at once but opens the question, which is the
    // alert under test.
    QMetaObject::invokeMethod(settings, "setHTTPSPreference", Q_ARG(bool, true));
    settle();

    std::vector<QAccessibleInterface*> rows;
    // Looks at hidden nodes too, unlike the other walks here, so the role must be absent from the
    // whole tree. It is a `std::function` because a lambda needs a name it can call itself by.
    std::function<void(QAccessibleInterface&)> walk = [&](QAccessibleInterface& node) {
        if (node.role() == QAccessible::PageTabList)
            rows.push_back(&node);
        for (int index = 0; index < node.childCount(); ++index)
            if (auto* below = node.child(index))
                walk(*below);
    };
    walk(*QAccessible::queryAccessibleInterface(panel.get()));
    EXPECT_TRUE(rows.empty()) << "a row of buttons is no list of tabs";

    // Read as it is seen: its title, its message, then its buttons.
    std::vector<std::string> read;
    // `inDialog` is passed by value: once set it holds for the dialog's subtree, and it does not
    // spill over to the siblings visited afterwards.
    std::function<void(QAccessibleInterface&, bool)> readDialog = [&](QAccessibleInterface& node, bool inDialog) {
        if (node.state().invisible)
            return;
        // Set before the name is read, so the dialog's own name is included. That is why the
        // expected reading starts with the title twice.
        inDialog = inDialog || node.role() == QAccessible::Dialog;
        if (inDialog && !node.text(QAccessible::Name).isEmpty())
            read.push_back(node.text(QAccessible::Name).toStdString());
        for (int index = 0; index < node.childCount(); ++index)
            if (auto* below = node.child(index))
                readDialog(*below, inDialog);
    };
    readDialog(*QAccessible::queryAccessibleInterface(panel.get()), false);
    EXPECT_EQ(read, (std::vector<std::string>{
                        "Always Use HTTPS Locally?",
                        "Always Use HTTPS Locally?",
                        "Your browser may show a privacy warning. If it does, open the details and choose the option to "
                        "continue to your Tovrin. Only do this for your Tovrin and its installed apps.",
                        "Cancel", "Use HTTPS Locally"}));

    auto* cancel = testing::child(*panel->contentItem(), "cancelHTTPS");
    auto* confirm = testing::child(*panel->contentItem(), "confirmHTTPS");
    ASSERT_TRUE(cancel && confirm);
    // Establishes what is seen, Cancel to the left of the other button, before the order of
    // reading and tabbing is held against it.
    ASSERT_LT(cancel->mapToScene({}).x(), confirm->mapToScene({}).x());
    cancel->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), confirm);
    // Qt delivers Shift+Tab as its own key, Backtab, with the shift modifier still set.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), cancel);
}

// The checked states that the events of `item` tell changed, in place of the platform's bridge.
class HeardCheckedChanges {
public:
    // Takes the same event sink as `HeardEvents`, so the two must not be alive together.
    explicit HeardCheckedChanges(QObject& item)
    {
        item_ = &item;
        // The count is static and would otherwise still hold the total of an earlier instance.
        count_ = 0;
        sendAccessibilityEventsTo(hear);
    }
    ~HeardCheckedChanges()
    {
        sendAccessibilityEventsTo(nullptr);
        item_ = nullptr;
    }
    int count() const { return count_; }

private:
    static void hear(QAccessibleEvent* event)
    {
        // The type is tested first because the cast is valid for a StateChanged event alone. The
        // changed states are asked and not the current ones, so a row of events about focus or
        // enabling adds nothing to the count.
        if (event->type() == QAccessible::StateChanged && event->object() == item_ &&
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().checked)
            ++count_;
    }
    static inline QObject* item_ = nullptr;
    static inline int count_ = 0;
};

// The HTTPS switch reads as what it is, a check box checked as it is drawn; turned on, it asks
// first, and its state changes for a screen reader only once the state has stored the change.
TEST_F(AccessibilityTest, TheHTTPSSwitchIsACheckBoxThatChangesOnlyWhenTheChangeIsConfirmed)
{
    // Kept as a local because the end of the test changes it and lists it again, in the part of
    // the state.
    auto device = connectedAt("10.0.0.5");
    show(listing({device}));
    select("openBrowserSettings");
    auto* item = testing::child(*panel->contentItem(), "httpsSwitch");
    ASSERT_TRUE(item);
    auto& httpsSwitch = accessible("httpsSwitch");
    EXPECT_EQ(httpsSwitch.role(), QAccessible::CheckBox);
    EXPECT_EQ(httpsSwitch.text(QAccessible::Name), QStringLiteral("Always Use HTTPS Locally"));
    EXPECT_TRUE(httpsSwitch.state().checkable);
    EXPECT_FALSE(httpsSwitch.state().checked);
    ASSERT_TRUE(httpsSwitch.actionInterface() &&
                httpsSwitch.actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // Made after the page has opened and the starting state has been read, so the count covers
    // just what the toggling causes.
    HeardCheckedChanges heard(*item);
    httpsSwitch.actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    settle();
    ASSERT_TRUE(panel->hasSheet()) << "turning it on asks first";
    EXPECT_FALSE(httpsSwitch.state().checked);
    press(Qt::Key_Escape);
    ASSERT_FALSE(panel->hasSheet());
    EXPECT_FALSE(httpsSwitch.state().checked) << "the question was not answered";
    // A switch that flipped on at the request and flipped back at Escape would look right in the
    // tree by now, but it would have told a reader of two changes.
    EXPECT_EQ(heard.count(), 0);

    // The state stores the confirmed change, then lists the device anew.
    for (const bool stored : {true, false}) {
        // The question is not confirmed here. The test plays the state's part and lists the device
        // with the stored value, so the switch is seen to follow that value and not the press.
        device.dashboardUsesHTTPS = stored;
        relist(listing({device}));
        EXPECT_EQ(httpsSwitch.state().checked, stored);
    }
    // One change for the step to true and one for the step back to false. A higher count would
    // mean that a reader hears a change twice.
    EXPECT_EQ(heard.count(), 2) << "a reader hears it turn on and off";
}

TEST_F(AccessibilityTest, EveryControlOfEveryScreenCarriesItsName)
{
    // A device without a model, so the names and descriptions expected below have to be made up
    // from the rest, as in "Tovrin d1" with "Ready to connect, d1.local".
    auto newDevice = [](std::string id) {
        auto device = testing::device(id, false, R::online, C::notAuthenticated, true);
        device.model.reset();
        return device;
    };
    // `expected` holds each focusable control with its description, in tree order. A control
    // without a name would appear as an empty string, and one that should not take the focus as an
    // extra entry.
    struct Case {
        const char* screen;
        std::function<void()> open;
        std::vector<Control> expected;
    };
    const Case cases[] = {
        {"the device list",
         [&] {
             auto snapshot = listing({newDevice("d1"), newDevice("d2")});
             // Adds a device that has to be updated first. It joins the list as a control of its
             // own, with the host as its description.
             snapshot.updateRequiredDevices = {{"old.local"}};
             show(snapshot);
         },
         {{"Scan network", ""},
          {"Tovrin d1", "Ready to connect, d1.local"},
          {"Tovrin d2", "Ready to connect, d2.local"},
          {"Update to connect", "old.local"},
          {"Can\u2019t find your Tovrin? Connect by address", ""}}},
        {"the connect-by-address screen",
         [&] {
             show(listing({newDevice("d1"), newDevice("d2")}));
             auto* list = panel->rootObject()->findChild<QObject*>(QStringLiteral("popup"));
             // Called by name on the popup, since the typed address that `typeAddress` would leave
             // in the field is not wanted in this case.
             QMetaObject::invokeMethod(list, "showAddressConnection");
             settle();
         },
         {{"Tovrin address", "e.g. tovrin.local, tovrin, or 100.64.0.1"}, {"Connect", ""}, {"All devices", ""}}},
        {"a signed-in device",
         [&] {
             show(listing({connectedAt("10.0.0.5")}));
         },
         {{"Browser Settings", ""},
          {"Open 10.0.0.5 in your browser", "Available"},
          {"Copy address 10.0.0.5", ""},
          {"Open box.local in your browser", "Available"},
          {"Copy address box.local", ""},
          {"All devices", ""},
          {"Disconnect", ""},
          {"Forget Device", ""}}},
        {"a device that shares folders",
         [&] {
             auto device = connectedAt("10.0.0.5");
             device.addresses = {"10.0.0.5"};
             // One share for each status, as the status decides the wording: a mounted one offers
             // to open, an unmounted one to reconnect, and one being mounted keeps its bare name
             // and is described as "Mounting…".
             device.shares = {{.name = "Media", .path = "/srv/Media", .sharename = "Media",
                               .mountPath = "/run/user/1000/gvfs/media", .status = MountStatus::mounted},
                              {.name = "Photos", .path = "/srv/Photos", .sharename = "Photos",
                               .mountPath = std::nullopt, .status = MountStatus::unmounted},
                              {.name = "Backups", .path = "/srv/Backups", .sharename = "Backups",
                               .mountPath = std::nullopt, .status = MountStatus::mounting}};
             auto snapshot = listing({device});
             snapshot.answers[device.id].isFileSharingEnabled = true;
             snapshot.answers[device.id].hasShareList = true;
             show(snapshot);
         },
         {{"Browser Settings", ""},
          {"Open 10.0.0.5 in your browser", "Available"},
          {"Copy address 10.0.0.5", ""},
          {"Open Media in the file manager", ""},
          {"Reconnect Photos", ""},
          {"Backups", "Mounting\u2026"},
          {"All devices", ""},
          {"Disconnect", ""},
          {"Forget Device", ""}}},
        {"the browser settings",
         [&] {
             show(listing({connectedAt("10.0.0.5")}));
             select("openBrowserSettings");
         },
         {{"Always Use HTTPS Locally", ""}, {"Back", ""}}},
        {"the sign-in with two accounts",
         [&] {
             // With two accounts the page also shows an avatar for each, which is why the expected
             // list starts with them and the page of a single account has none.
             calls.accounts = {testing::account("0", "Owner Lee"), testing::account("1", "Ann")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
         },
         {{"Owner Lee", "Selected account"},
          {"Ann", "Select this account"},
          {"Password", ""},
          {"Show password", ""},
          {"All devices", ""},
          {"Forget Device", ""}}},
        {"the code step",
         [&] {
             calls.accounts = {testing::account("0", "Owner")};
             // Set before the page opens and the form submits. This case sends status 400 where
             // `refused` sends 401, and the same message leads to the code step all the same.
             calls.signInReply = testing::failingWith(Tovrind::Error(400, "Missing 2FA code", Tovrind::Error::Kind::server));
             show(listing({testing::detailDevice(R::online, false, C::notAuthenticated)}));
             openDetail("d1");
             auto* detail = panel->rootObject()->findChild<QObject*>(QStringLiteral("deviceDetail"));
             auto* form = detail->property("passwordForm").value<QObject*>();
             form->setProperty("password", QStringLiteral("hunter2"));
             QMetaObject::invokeMethod(form, "submit");
             settle();
         },
         {{"Verification code", ""}, {"All devices", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        c.open();
        EXPECT_EQ(controls(), c.expected);
        panel.reset();
        settle();
    }
}


// Ends the test process, naming the call, when a call that assistive technology makes on the
// application's thread never returns: the thread that would report it is the one that hangs.
class CallWatch {
public:
    CallWatch()
        : watcher_([this] {
              // Held whenever the watcher is not waiting, so `call_`, `calls_` and `done_` are
              // read under the lock that the calling thread writes them under.
              std::unique_lock lock(mutex_);
              // The wait ends early when a new call begins or the watch ends. If `hangGuard`
              // passes with neither, the latest call is taken to hang. After the first call
              // `calls_` is 1 and `seen_` 0, so the watcher wakes, sets `seen_` to 1 and waits
              // afresh. The time runs from the start of a call to the next one, so work between
              // calls counts too.
              while (!done_)
                  if (!answered_.wait_for(lock, tovrin::testing::hangGuard, [this] { return done_ || calls_ != seen_; })) {
                      std::fprintf(stderr, "%s never returned\n", call_.c_str());
                      // Leaves without running destructors or exit handlers, which might wait for
                      // the very thread that hangs.
                      std::_Exit(1);
                  } else
                      seen_ = calls_;
          })
    {
    }
    ~CallWatch()
    {
        {
            // The flag is set under the lock: otherwise the watcher could test it, miss the
            // notification just before it goes to sleep, and wait out the whole guard time.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        answered_.notify_all();
        // The thread uses this object's members, so it has to end before they are destroyed.
        watcher_.join();
    }

    // Runs `call`, which `name` describes.
    template <typename Call>
    auto operator()(std::string name, Call&& call)
    {
        {
            // The lock is released at the end of this block, before the call runs. If it were held
            // during the call, the watcher could not wake from its wait to report a hang, as
            // waking needs the same lock.
            std::lock_guard lock(mutex_);
            call_ = std::move(name);
            ++calls_;
        }
        answered_.notify_all();
        // Runs on the caller's thread, as a request from assistive technology would, and hands
        // back the result; calls that return nothing work as well.
        return call();
    }

private:
    std::mutex mutex_;
    std::condition_variable answered_;
    std::string call_ = "nothing";
    // A count and not a flag, so two calls in a row with the same name still register as separate
    // calls.
    std::uint64_t calls_ = 0;
    std::uint64_t seen_ = 0;
    bool done_ = false;
    // Declared last, so the mutex, the condition and the counters already exist when the thread
    // starts to use them. Moving it up would start the thread too soon.
    std::thread watcher_;
};

// The words go into the messages of failed checks and into the name that `CallWatch` prints.
const std::pair<QAccessible::TextBoundaryType, const char*> boundaries[] = {
    {QAccessible::CharBoundary, "character"}, {QAccessible::WordBoundary, "word"},
    {QAccessible::SentenceBoundary, "sentence"}, {QAccessible::ParagraphBoundary, "paragraph"},
    {QAccessible::LineBoundary, "line"}, {QAccessible::NoBoundary, "whole text"}};

// Asks `field` everything its text interface answers, at every offset from before its start to
// past its end: each call returns, with a run inside the text (or none, outside it) that holds
// what it read, and a hidden field reads as bullets alone.
void readEveryWay(QAccessibleInterface& field, const QString& shown, bool hidden)
{
    auto* text = field.textInterface();
    ASSERT_TRUE(text);
    // One watch for the whole function: each call made through it renews the time, so the limit
    // applies from call to call and not to the whole loop.
    CallWatch watch;
    const int length = watch("characterCount", [&] { return text->characterCount(); });
    ASSERT_EQ(length, shown.size());
    // Judges one read. Both positions at -1 mean no run, and the text must then be empty.
    // Otherwise the run has to lie inside the text and match it: in "My box is up. Next one" a run
    // of [3, 6) must read "box".
    auto readsAsShown = [&](const QString& read, int start, int end, const std::string& call) {
        if (start == -1 && end == -1)
            EXPECT_TRUE(read.isEmpty()) << call;
        else {
            EXPECT_TRUE(0 <= start && start <= end && end <= length) << call << " gave [" << start << ", " << end << ')';
            EXPECT_EQ(read, shown.mid(start, end - start)) << call;
        }
        // For a hidden field `shown` is already a row of bullets; this check names a leak plainly
        // in the message, also where the positions are wrong.
        if (hidden)
            EXPECT_EQ(read.count(QChar(0x25CF)), read.size()) << call << " gave away \"" << read.toStdString() << '"';
    };
    using Read = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
    const std::pair<Read, const char*> reads[] = {{&QAccessibleTextInterface::textAtOffset, "textAtOffset"},
                                                  {&QAccessibleTextInterface::textBeforeOffset, "textBeforeOffset"},
                                                  {&QAccessibleTextInterface::textAfterOffset, "textAfterOffset"}};
    // From one before the start to one past the end. A text of 22 characters gives 25 offsets, and
    // at each of them three reads by six boundaries, 450 reads in all.
    for (int offset = -1; offset <= length + 1; ++offset) {
        const auto at = " at " + std::to_string(offset) + " of " + std::to_string(length);
        for (const auto& [read, readName] : reads)
            for (const auto& [boundary, boundaryName] : boundaries) {
                const auto call = std::string(readName) + " by " + boundaryName + at;
                // Starts at -2, which is neither a valid position nor the -1 that means no run, so
                // a call that leaves the positions unset fails the check.
                int start = -2;
                int end = -2;
                const auto got = watch(call, [&] { return (text->*read)(offset, boundary, &start, &end); });
                readsAsShown(got, start, end, call);
            }
        // An offset outside the text counts as its nearest end: -1 reads the whole text, and one
        // past the end reads an empty run.
        readsAsShown(watch("text" + at, [&] { return text->text(offset, length); }), std::clamp(offset, 0, length),
                     length, "text" + at);
        // The middle of the character's box is fed back as a point. The answer is checked for its
        // range alone, because an offset outside the text has no character whose place could be
        // found again.
        const auto where = watch("characterRect" + at, [&] { return text->characterRect(offset); });
        const auto found = watch("offsetAtPoint" + at, [&] { return text->offsetAtPoint(where.center()); });
        EXPECT_TRUE(found >= -1 && found <= length) << "offsetAtPoint" << at << " gave " << found;
        int start = -2;
        int end = -2;
        // Passing -1 for both positions makes the helper demand an empty attribute text. The run
        // that the call itself reported is checked on the next line.
        readsAsShown(watch("attributes" + at, [&] { return text->attributes(offset, &start, &end); }), -1, -1,
                     "attributes" + at);
        EXPECT_TRUE((start == -1 && end == -1) || (0 <= start && start <= end && end <= length)) << "attributes" << at;
        // The caret, too, is held inside the text: with 22 characters, -1 puts it at 0 and 23 puts
        // it at 22.
        watch("setCursorPosition" + at, [&] { text->setCursorPosition(offset); });
        EXPECT_EQ(watch("cursorPosition" + at, [&] { return text->cursorPosition(); }), std::clamp(offset, 0, length));
        watch("setSelection" + at, [&] { text->setSelection(0, offset, length); });
        watch("selection" + at, [&] { text->selection(0, &start, &end); });
        // The selection runs from the offset to the end. From the end or beyond it is empty, and
        // an empty selection counts as none.
        EXPECT_EQ(watch("selectionCount" + at, [&] { return text->selectionCount(); }),
                  std::clamp(offset, 0, length) < length ? 1 : 0)
            << at;
        // The positions are compared where there is a selection to report; an offset of -1 has to
        // come back as 0.
        if (std::clamp(offset, 0, length) < length)
            EXPECT_EQ(std::pair(start, end), std::pair(std::clamp(offset, 0, length), length)) << "selection" << at;
        // Leaves nothing selected, so the next offset starts from the same state as this one.
        watch("removeSelection" + at, [&] { text->removeSelection(0); });
        EXPECT_EQ(text->selectionCount(), 0) << at;
    }
}

TEST_F(AccessibilityTest, EveryTextQueryOfEveryFieldIsAnsweredAtEveryOffsetTheEndIncluded)
{
    // Two sentences with spaces and full stops inside, so word and sentence boundaries fall in the
    // middle of the text and not just at its ends.
    const auto words = QStringLiteral("My box is up. Next one");
    struct Case {
        const char* field;
        std::function<void()> open;
        const char* objectName;
        QString typed;
        bool hidden;
    };
    const Case cases[] = {
        {"the address field",
         [&] {
             show(listing({testing::device("d1"), testing::device("d2")}));
             QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")),
                                       "showAddressConnection");
             settle();
         },
         "addressField", words, false},
        {"the hidden password field",
         [&] { show(listing({testing::detailDevice(R::online, true, C::expired)})); }, "passwordField", words, true},
        {"the shown password field",
         [&] {
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             // Shown before anything is typed, so the same words are then expected as they are and
             // not as bullets.
             QMetaObject::invokeMethod(&passwordForm(), "toggleShowPassword");
             settle();
         },
         "passwordField", words, false},
        {"the code field",
         [&] {
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             // Three digits are typed into this field below. A whole code of six would send itself
             // and change the screen under the queries.
             signIn("hunter2", refused("Missing 2FA code"));
         },
         "codeField", QStringLiteral("123"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        calls.accounts = {testing::account("0", "Owner")};
        c.open();
        auto* item = testing::child(*panel->contentItem(), c.objectName);
        ASSERT_TRUE(item);
        // The focus is put in the field directly, so there is no need to wait for the page to move
        // it there by itself.
        item->forceActiveFocus(Qt::TabFocusReason);
        type(c.typed);
        // A hidden field is expected as one bullet for each typed character, which keeps the
        // length, and with it the valid offsets, the same as for the shown text.
        readEveryWay(accessible(c.objectName), c.hidden ? QString(c.typed.size(), QChar(0x25CF)) : c.typed, c.hidden);
        panel.reset();
        settle();
    }
}



TEST_F(AccessibilityTest, TheAlertOfAScreenLeftNeverShowsAgain)
{
    struct Case {
        const char* screen;
        std::function<void()> fail;
        // The name of the popup's function that goes back from this screen.
        const char* leave;
    };
    const Case cases[] = {
        {"the connect-by-address screen",
         [&] {
             showAddressError();
             connectToAddress();
         },
         "leaveAddressConnection"},
        {"the device page",
         [&] {
             // There is a second device, so leaving the page has a list to go back to, and the
             // first device is opened by hand.
             show(listing({testing::detailDevice(R::online, true, C::expired), testing::device("d2")}));
             openDetail("d1");
             signIn("hunter2", refused("Incorrect password"));
         },
         "leaveDetail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        calls.accounts = {testing::account("0", "Owner")};
        c.fail();
        // At least one, since the page of an expired session shows that alert beside the failed
        // sign-in. Without this check, finding none afterwards would prove nothing.
        ASSERT_GE(std::ranges::count(shownTexts(), QAccessible::Notification, &Shown::role), 1);
        // Made once the alerts are up, so their first showing is not counted and any that is heard
        // from here on is a second one.
        HeardEvents heard;
        // The state's own work as the screen goes (dropping a typed-address device) is not this test's.
        bridge.holdsWork = true;
        QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")), c.leave);
        settle();
        // Covers the way out, where an alert may come up for a moment as the screen goes, while
        // the next check covers what stays in the tree.
        EXPECT_EQ(alertsShown(heard.events), std::vector<Event>{});
        EXPECT_EQ(std::ranges::count(shownTexts(), QAccessible::Notification, &Shown::role), 0);
        panel.reset();
        settle();
        // Undoes what the address case set, so the other screen starts with a bridge that answers.
        bridge.failsWork = {};
        bridge.holdsWork = false;
    }
}

// What a screen reader says, over the bus, of a change that comes while the panel is open: each
// change that the screen shows is said, once.
TEST_F(AccessibilityTest, AReaderSaysEachChangeOfAnOpenPanelOnce)
{
    struct Case {
        const char* change;
        std::function<void()> open;
        std::function<void()> make;
        // What the reader says, complete and in order: a change said twice, or a remark that
        // nobody needs, fails the case as surely as silence.
        std::vector<std::string> said;
    };
    // The signed-in device at 10.0.0.5, as the state lists it now.
    const auto listed = [](R reachability, C connection) {
        // Starts from the same device as the opening screens and alters just its reachability and
        // connection, so the reader has no other change to speak of.
        auto device = connectedAt("10.0.0.5");
        device.reachability = reachability;
        device.connection = connection;
        return listing({device});
    };
    const Case cases[] = {
        {"a session that expires",
         [&] { show(listing({connectedAt("10.0.0.5")})); },
         [&] { relist(listed(R::online, C::expired)); },
         {"Password, text", "Session expired"}},
        {"an address that no device answers at, the focus coming back to its field",
         [&] {
             showAddressError();
             // Held just while Return is pressed, so the search stays pending as the screen opens.
             // Its failure then comes inside `make`, and the words said at the start of the search
             // are not mixed in.
             bridge.holdsWork = true;
             press(Qt::Key_Return);
             bridge.holdsWork = false;
         },
         [&] {
             bridge.failHeld(std::make_exception_ptr(
                 Tovrind::ManualDiscoveryError(Tovrind::ManualDiscoveryError::Kind::noDeviceFound)));
             settle();
             // The focus goes back to the field after a delay, and the reader names the field when
             // it does. Listening for less time would miss that second remark.
             wait(focusDelay);
         },
         {"Couldn\u2019t find a Tovrin at this address. Make sure it\u2019s online and reachable.",
          "Tovrin address, text, e.g. tovrin.local, tovrin, or 100.64.0.1"}},
        {"another account chosen with a password typed",
         [&] {
             calls.accounts = {testing::account("0", "Owner Lee"), testing::account("1", "Ann")};
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             wait(focusDelay);
             type(QStringLiteral("secret"));
             // The focus moves while the case is still opening, because the reader names the
             // control it lands on and that is not part of the change.
             focusOn("Ann");
         },
         [&] {
             // Picking the account clears the typed password and moves the focus to the field. The
             // reader is expected to name the field once and say nothing about the text that was
             // removed.
             press(Qt::Key_Space);
             wait(focusDelay);
         },
         {"Password, text"}},
        {"an address copied",
         [&] {
             show(listing({connectedAt("10.0.0.5")}));
             // Focused beforehand, so the key press below makes the one remark that is expected,
             // which tells that the address was copied.
             focusOn("Copy address 10.0.0.5");
         },
         [&] { press(Qt::Key_Space); },
         {"Address 10.0.0.5 copied"}},
        {"a password shown",
         [&] {
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             wait(focusDelay);
             type(QStringLiteral("secret"));
             focusOn("Show password");
         },
         [&] { press(Qt::Key_Space); },
         {"Show password, checked"}},
        {"a device that goes offline",
         [&] { show(listing({connectedAt("10.0.0.5")})); },
         [&] {
             relist(listed(R::offline, C::connected));
             // The controls of a reachable device go away with it, so the focus is expected on
             // "All devices". It moves after a delay, which the case waits out.
             wait(focusDelay);
         },
         {"All devices, push button", "Offline \u00b7 Local network"}},
        {"a device that comes back online",
         [&] { show(listed(R::offline, C::connected)); },
         [&] {
             relist(listed(R::online, C::connected));
             wait(focusDelay);
         },
         {"Connected \u00b7 Local network", "Browser Settings, push button"}},
        {"a sign-in that succeeds",
         [&] {
             show(listing({testing::detailDevice(R::online, true, C::expired)}));
             wait(focusDelay);
         },
         [&] {
             signIn("hunter2", {});
             // The reply alone does not change the list. The test plays the state's part and lists
             // the device as connected, as after a real sign-in.
             relist(listing({connectedAt("10.0.0.5")}));
             wait(focusDelay);
         },
         {"Browser Settings, push button", "Connected \u00b7 Local network"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        calls.accounts = {testing::account("0", "Owner")};
        c.open();
        // Made after the screen is open, since the case is about the change and not about how the
        // panel introduces itself.
        testing::ReaderSpeech speech(reader());
        // Drains and drops what is still being said about the opening, so the next call returns
        // the words of the change alone.
        speech.said();
        c.make();
        EXPECT_EQ(speech.said(), c.said);
        bridge.failsWork = {};
        panel.reset();
        settle();
    }
}

// Ctrl+Right moves the address field's caret a word on; a reader, told of the move over the
// bus, asks for the word at the caret and hears that word.
TEST_F(AccessibilityTest, AWordMoveInTheAddressFieldReadsTheWordItLandsOn)
{
    auto* field = typeAddress(QStringLiteral("my box.local"));
    ASSERT_TRUE(field);
    // Typing leaves the caret at the end, from where there would be no word to move on to.
    press(Qt::Key_Home);
    const auto path = testing::AtSpiReader::pathOf(*field);
    // Drops the events heard so far, among them the caret moves from the typing.
    reader().heard();
    std::vector<std::string> words;
    // In "my box.local" the caret goes from 0 to 3, then 6, then 7, where "box", "." and "local"
    // begin. The full stop counts as a word of its own.
    for (int move = 0; move < 3; ++move) {
        press(Qt::Key_Right, Qt::ControlModifier);
        // A position cannot be -1, so the value tells that no move was heard. Where several come
        // in, the last one counts, as it says where the caret ended up.
        int caret = -1;
        for (const auto& event : reader().heard())
            if (event.kind == "TextCaretMoved" && event.path == path)
                caret = event.value;
        ASSERT_NE(caret, -1) << "no caret move heard";
        constexpr uint wordStart = 1;
        const auto reply = reader().ask(path, "Text", "GetTextAtOffset", {caret, wordStart});
        ASSERT_TRUE(reply && !reply->isEmpty()) << "no answer";
        // The reply holds the text first and the positions of its run after it; the word is all
        // that is compared.
        words.push_back(reply->constFirst().toString().toStdString());
    }
    EXPECT_EQ(words, (std::vector<std::string>{"box", ".", "local"}));
}

// The integers of a reply's argument, those inside its structures and arrays included, in order.
void integersIn(const QDBusArgument& argument, std::vector<int>& found)
{
    // The argument is read as a stream: a structure or an array has to be entered and left in
    // matching calls, and each read moves on to the next element.
    switch (argument.currentType()) {
    case QDBusArgument::StructureType:
        argument.beginStructure();
        while (!argument.atEnd())
            integersIn(argument, found);
        argument.endStructure();
        return;
    case QDBusArgument::ArrayType:
        argument.beginArray();
        while (!argument.atEnd())
            integersIn(argument, found);
        argument.endArray();
        return;
    default:
        // `asVariant` takes the element off the stream even when it is no integer and is dropped.
        // Without that step the `atEnd` loops above would not get any further.
        if (const auto value = argument.asVariant(); value.typeId() == QMetaType::Int)
            found.push_back(value.toInt());
    }
}

std::vector<int> integersOf(const QVariantList& reply)
{
    std::vector<int> integers;
    for (const auto& value : reply) {
        // Qt hands over simple values ready to use and leaves structures and arrays packed in a
        // QDBusArgument, so the two are read differently. Unsigned integers are not collected.
        if (value.canConvert<QDBusArgument>())
            integersIn(value.value<QDBusArgument>(), integers);
        else if (value.typeId() == QMetaType::Int)
            integers.push_back(value.toInt());
    }
    return integers;
}

// Puts a box in the order in which the bus reports extents, so it can be compared with
// `integersOf` directly.
std::vector<int> boxOf(const QRect& box) { return {box.x(), box.y(), box.width(), box.height()}; }

// What a magnifier, a mouse review or a braille display asks of a field, over the bus: each answer
// is the field's own, whatever the offsets asked, at once.
TEST_F(AccessibilityTest, AFieldsExtentsAndRangesAreAnsweredOverTheBusForWhatTheFieldHolds)
{
    const auto typed = QStringLiteral("10.9.9.9.99.12");
    struct Case {
        const char* query;
        QString typed;
        const char* interface;
        const char* method;
        // A function and not a fixed list, because the box that one query passes is known only
        // when the field is on the screen.
        std::function<QVariantList(QAccessibleInterface&)> arguments;
        // The answer, as the field's own accessible interface gives it.
        std::function<std::vector<int>(QAccessibleInterface&)> answer;
    };
    // Unites the boxes of the characters, the position after the last one included. The first
    // union starts from an empty box, which adds nothing of its own.
    const auto textExtents = [](QAccessibleInterface& field) {
        QRect extents;
        for (int offset = 0; offset <= field.textInterface()->characterCount(); ++offset)
            extents |= field.textInterface()->characterRect(offset);
        return boxOf(extents);
    };
    // The two huge ranges must give the same box as the text itself. A walk over each offset asked
    // for would run through up to 2^32 of them, and the reader would get no answer in time.
    const Case cases[] = {
        {"the extents of a range far past the text", typed, "Text", "GetRangeExtents",
         [](auto&) { return QVariantList{0, 100'000'000, 0u}; }, textExtents},
        {"the extents of a range of the whole int range", typed, "Text", "GetRangeExtents",
         [](auto&) { return QVariantList{std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0u}; },
         textExtents},
        {"the field's own box, on the screen", QString(), "Component", "GetExtents",
         [](auto&) { return QVariantList() << 0u; }, [](QAccessibleInterface& field) { return boxOf(field.rect()); }},
        {"the ranges inside the field's box", typed, "Text", "GetBoundedRanges",
         [](QAccessibleInterface& field) {
             // Asks about the field's own box, so the whole text lies inside: one run from 0 to
             // 14, the length of the typed address.
             const auto box = field.rect();
             return QVariantList{box.x(), box.y(), box.width(), box.height(), 0u, 0u, 0u};
         },
         [&](auto&) { return std::vector<int>{0, int(typed.size())}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        show(listing({testing::device("d1"), testing::device("d2")}));
        QMetaObject::invokeMethod(panel->rootObject()->findChild<QObject*>(QStringLiteral("popup")), "showAddressConnection");
        settle();
        auto* item = testing::child(*panel->contentItem(), "addressField");
        ASSERT_TRUE(item);
        item->forceActiveFocus(Qt::TabFocusReason);
        type(c.typed);
        auto& field = accessible("addressField");
        const auto reply = reader().ask(testing::AtSpiReader::pathOf(*item), c.interface, c.method, c.arguments(field));
        ASSERT_TRUE(reply) << "no answer";
        // The field is asked after the bus has answered, with nothing changed in between, so both
        // describe the same layout.
        EXPECT_EQ(integersOf(*reply), c.answer(field));
        panel.reset();
        settle();
    }
}

// A call that lacks the arguments its method declares, as any client on the bus may send, is
// refused at once: the application goes on answering.
TEST_F(AccessibilityTest, ACallWithoutItsArgumentsIsRefusedAndTheNextIsAnswered)
{
    show(listing({testing::device("d1"), testing::device("d2")}));
    auto* window = QAccessible::queryAccessibleInterface(panel.get());
    ASSERT_TRUE(window);
    auto* scan = shownNamed(*window, QStringLiteral("Scan network"));
    ASSERT_TRUE(scan);
    const auto path = testing::AtSpiReader::pathOf(*scan->object());
    // GetExtents declares one argument, the coordinate type, which this call leaves out. The
    // refusal has to come back as no reply.
    EXPECT_FALSE(reader().ask(path, "Component", "GetExtents")) << "answered without its coordinate type";
    // The same call, now complete. A correct answer shows that the refused one did not stop the
    // application or leave the bus waiting.
    const auto reply = reader().ask(path, "Component", "GetExtents", QVariantList() << 0u);
    ASSERT_TRUE(reply);
    EXPECT_EQ(integersOf(*reply), boxOf(scan->rect()));
}

// A reader that starts while the focus is in a field finds that field focused, and nothing else:
// not the scopes and panes around it.
TEST_F(AccessibilityTest, OnlyTheFocusedControlSaysOverTheBusThatItIsFocused)
{
    calls.accounts = {testing::account("0", "Owner")};
    show(listing({testing::detailDevice(R::online, true, C::expired)}));
    wait(focusDelay);
    auto* field = testing::child(*panel->contentItem(), "passwordField");
    ASSERT_TRUE(field);
    auto* back = testing::child(*panel->contentItem(), "backButton");
    ASSERT_TRUE(back);
    // The focus leaves the field first, because giving it to an item that already has it would
    // send no event.
    back->forceActiveFocus(Qt::TabFocusReason);
    settle();
    // Drops the events of that detour, among them the one that rightly names the back button as
    // focused.
    reader().heard();
    field->forceActiveFocus(Qt::TabFocusReason);
    settle();
    const auto path = testing::AtSpiReader::pathOf(*field);
    // Both forms in which the bus tells of a gained focus are covered; a value of 1 means that the
    // state was gained, so the back button's loss is not judged.
    for (const auto& event : reader().heard())
        if (event.kind == "Focus" || (event.kind == "StateChanged" && event.detail == "focused" && event.value == 1))
            EXPECT_EQ(event.path, path) << event;
    const auto states = reader().states(path);
    ASSERT_TRUE(states);
    // The states come as one number with a bit for each, and the constant is the bit's position.
    // The 1 is widened to 64 bits before the shift, as positions above 31 would not fit an int.
    EXPECT_TRUE(*states & (std::uint64_t(1) << testing::atSpiFocused)) << "the field";
    // Climbs from the field's parent up to the window, which is left out. These scopes and panes
    // hold the focused field, and a reader that found one of them focused as well could not tell
    // where typing goes.
    for (auto* above = accessible("passwordField").parent(); above && above->role() != QAccessible::Window;
         above = above->parent()) {
        const auto around = reader().states(testing::AtSpiReader::pathOf(*above->object()));
        ASSERT_TRUE(around);
        EXPECT_FALSE(*around & (std::uint64_t(1) << testing::atSpiFocused))
            << above->text(QAccessible::Name).toStdString() << " of role " << int(above->role());
    }
}

// What a reader hears on the bus of a password field's new text: a shown one's events carry its
// characters, a hidden one's at most a bullet for each.
TEST_F(AccessibilityTest, AHiddenFieldsEventsOnTheBusCarryNoneOfItsCharacters)
{
    struct Case {
        const char* field;
        bool hidden;
    };
    // The shown field comes first as a cross-check: its events must carry the characters. Were
    // nothing heard at all, that case would fail, so the silence of the hidden field means
    // something.
    for (const auto& c : {Case{"the shown password field", false}, Case{"the hidden password field", true}}) {
        SCOPED_TRACE(c.field);
        calls.accounts = {testing::account("0", "Owner")};
        show(listing({testing::detailDevice(R::online, true, C::expired)}));
        wait(focusDelay);
        if (!c.hidden) {
            QMetaObject::invokeMethod(&passwordForm(), "toggleShowPassword");
            settle();
        }
        auto* field = testing::child(*panel->contentItem(), "passwordField");
        ASSERT_TRUE(field);
        field->forceActiveFocus(Qt::TabFocusReason);
        settle();
        reader().heard();
        // Set through the form, because an edit made this way is told with its text, while typed
        // keys are told by the caret's move alone.
        passwordForm().setProperty("password", QStringLiteral("sekrit"));
        settle();
        // Makes sure that the text arrived in the field. Otherwise the hidden case would pass
        // without any edit.
        ASSERT_EQ(field->property("text").toString(), QStringLiteral("sekrit"));
        const auto path = testing::AtSpiReader::pathOf(*field);
        std::string carried;
        for (const auto& event : reader().heard())
            if (event.path == path)
                carried += event.text;
        // One comparison for both cases: letters of the password must be found exactly when the
        // field is shown. A single letter is enough to count as found.
        EXPECT_EQ(carried.find_first_of("sekrit") != std::string::npos, !c.hidden) << "carried: " << carried;
        panel.reset();
        settle();
    }
}

}
}
