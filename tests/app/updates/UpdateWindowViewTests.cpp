/*
 * Plays the steps of an update on a scripted engine and checks what a user meets in the QML
 * window: its size and place, its notes, the keyboard focus, clicks, and what a screen reader
 * hears. The engine tells the driver of each step, the driver shows it in a window, and what the
 * user answers there is read back from the engine's answers(). Tests on the fixture's own driver
 * first assign viewingDriver to the inherited driver. After playing a step they call shown(),
 * which runs pending events before the window is inspected. The accessibility tests also need an
 * active screen reader.
 */
#include "app/updates/UpdateWindowView.h"

#include "app/interface/accessibility/AccessibilityEventFilter.h"
#include "app/interface/accessibility/AccessibleItemFactory.h"
#include "app/interface/focus/DoubleClickGuard.h"

#include "tests/app/interface/bridge/Eventually.h"
#include "tests/app/interface/bridge/WindowClicks.h"
#include "tests/app/updates/UpdateUserDriverTest.h"

#include <QAccessible>
#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QStyleHints>
#include <QTest>

#include <functional>
#include <optional>

namespace tovrin::updates::testing {
namespace {

using platform::updates::UpdateNotFoundError;
using platform::updates::UpdaterError;
using platform::updates::UpdateStage;

// Lives outside the fixture because a Qt message handler is a plain function with no object to
// write to. The fixture clears it before each test and checks it after.
QStringList warnings;

// Keeps whatever is above info level, so a critical message fails a test just as a warning does.
// Nothing is passed on to the previous handler; a kept message is seen only in the fixture's
// closing check.
void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // The offscreen platform says what window calls it ignores; that is no fault of the window.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.startsWith("This plugin does not support"))
        warnings.append(message);
}

// The real QML window on the scripted engine; any QML warning fails the test.
class UpdateWindowViewTest : public UpdateUserDriverTest {
protected:
    // previousHandler_ is the last member, so the driver and the engine are already built when
    // this handler takes over.
    UpdateWindowViewTest() : previousHandler_(qInstallMessageHandler(recordWarnings))
    {
        warnings.clear();
        // As the application reads its windows to assistive technology and takes double clicks
        // by the time one shows.
        interface::installAccessibleItemFactory();
        interface::installDoubleClickGuard();
    }
    // Dismisses while the handler is still installed, so a warning raised by closing the window
    // counts too. The old handler is back before the check, whatever its result.
    ~UpdateWindowViewTest() override
    {
        viewingDriver->onDismissInstallation();
        qInstallMessageHandler(previousHandler_);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
    }

    // Returns the window of the current view after a round of events, so that the step just played
    // has settled. It does not ask for visibility, which lets a test use it on a window that was
    // just closed.
    QQuickWindow& shown() const
    {
        auto* view = qobject_cast<UpdateWindowView*>(window().view());
        EXPECT_TRUE(view && view->window());
        QCoreApplication::processEvents();
        return *view->window();
    }

    // Checks that the window draws at its size; the gallery keeps the pictures of every step.
    static void expectDrawn(QQuickWindow& window, const std::string& name)
    {
        // A window system may apply a new size a little later.
        QElapsedTimer waited;
        waited.start();
        QImage image = window.grabWindow();
        // A grabbed image is measured in device pixels, so it is divided by its pixel ratio first:
        // at ratio 2 a window 360 wide gives an image 720 wide. The wait ends after five seconds
        // at the latest.
        while (image.size() / image.devicePixelRatio() != window.size() && waited.elapsed() < 5'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            image = window.grabWindow();
        }
        EXPECT_FALSE(image.isNull()) << name;
    }

    // Addresses the window opens are collected in opened instead of reaching a browser, so tests
    // can compare them exactly.
    std::shared_ptr<TovrinUpdateUserDriver> viewingDriver = std::make_shared<TovrinUpdateUserDriver>(
        UpdateWindowView::factory(), [this](const std::string& url) { opened.push_back(url); });
    tovrin::testing::ScriptedUpdater viewedEngine{viewingDriver};

private:
    QtMessageHandler previousHandler_;
};

// Adds Markdown notes to a copy of the item: an introduction with bold, italic and exactly one
// link, then the asked number of bullets, then a raw script line. Tests count on that single link
// when they tab through the notes, and on the script line being shown as text.
platform::updates::UpdateItem withNotes(platform::updates::UpdateItem item, std::size_t bullets)
{
    std::string notes = "This version makes **sign-in** faster and shares *more* of your [Tovrin](https://tovrin.test).";
    for (std::size_t index = 0; index < bullets; ++index)
        notes += "\n- Fix " + std::to_string(index + 1) + ": a `share` that would not mount again after the Tovrin woke up";
    item.description = notes + "\n<script>alert(1)</script>";
    item.descriptionFormat = "markdown";
    return item;
}

// The cases run in order on one engine and build on each other. "download-50" only receives 500,
// because "download-0" before it started a download and announced 1000; moving or removing a case
// can break the ones after it.
TEST_F(UpdateWindowViewTest, EveryStepLoadsAt360WideAndItsHeight)
{
    driver = viewingDriver;
    using Engine = tovrin::testing::ScriptedUpdater;
    // The error case expects the same height of 250 as the short start failure, so this text must
    // be cut off and not make the window taller.
    const auto longError = UpdaterError(
        "The update could not be installed because a very long explanation of what went wrong keeps going and going "
        "well past what four lines of this window can hold, so it has to stop somewhere with an ellipsis at the end of "
        "the fourth line rather than pushing the buttons off the bottom of the window.",
        "Please try again later.");
    const struct {
        std::string name;
        std::function<void(Engine&)> play;
        int height;  // 0: the content's height
    } cases[] = {
        {"start-failure", [](Engine&) {}, 250},
        {"checking", [](Engine& engine) { engine.checkForUpdates(); }, 232},
        {"found", [](Engine& engine) { engine.findUpdate(item("120"), {.userInitiated = true}); }, 228},
        {"found-with-notes", [](Engine& engine) { engine.findUpdate(withNotes(item("120"), 2), {.userInitiated = true}); }, 0},
        {"found-installing",
         [](Engine& engine) { engine.findUpdate(item("120"), {.userInitiated = true, .stage = UpdateStage::installing}); }, 228},
        {"up-to-date-with-notes",
         [](Engine& engine) {
             engine.findNoUpdate(UpdateNotFoundError("You’re up to date!", "Tovrin 1.18 is currently the newest version available.",
                                                     UpdateNotFoundError::onLatestVersion, withNotes(item("118"), 8)));
         },
         0},
        {"error", [&](Engine& engine) { engine.fail(longError); }, 250},
        {"download-indeterminate",
         [](Engine& engine) {
             engine.startDownload();
             // Announcing a length of 0 is what makes the indeterminate case. The next case starts
             // the download again with a real length.
             engine.announceLength(0);
         },
         232},
        {"download-0",
         [](Engine& engine) {
             engine.startDownload();
             engine.announceLength(1000);
         },
         232},
        {"download-50", [](Engine& engine) { engine.receive(500); }, 232},
        {"preparing", [](Engine& engine) { engine.startExtraction(); }, 232},
        {"ready", [](Engine& engine) { engine.readyToInstall(); }, 228},
        {"installing-waiting", [](Engine& engine) { engine.install(false); }, 232},
        {"installing", [](Engine& engine) { engine.install(true); }, 232},
        {"installed", [](Engine& engine) { engine.installed(false); }, 228},
    };
    // This step comes straight from the driver and not from the engine, so it is shown before the
    // loop and the first case has nothing to play.
    viewingDriver->showStartFailure(UpdaterError("The update configuration of this build is not valid."));
    for (const auto& c : cases) {
        c.play(viewedEngine);
        QQuickWindow& view = shown();
        EXPECT_TRUE(view.isVisible()) << c.name;
        EXPECT_EQ(view.width(), 360) << c.name;
        // The height of a step with notes depends on its text and the fonts, so it is compared
        // with the window's own fittingHeight and not with a fixed number.
        if (c.height)
            EXPECT_EQ(view.height(), c.height) << c.name;
        else
            EXPECT_EQ(view.height(), view.property("fittingHeight").toInt()) << c.name;
        expectDrawn(view, c.name);
    }
}

// The middle of the screen's free area for a window of `size`.
QRect centred(const QQuickWindow& window, QSize size)
{
    // The free area need not start at 0, as when a panel takes the top or left edge, so its own x
    // and y are added in.
    const QRect area = window.screen()->availableGeometry();
    // Whole-number division drops half a pixel: in an area 1920 wide starting at 0, a window 361
    // wide begins at 779.
    return {QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2), size};
}

TEST_F(UpdateWindowViewTest, EachStepShowsTheWindowAtTheCentreOfItsScreen)
{
    // The shipped views, each telling where its window was when it first showed: where it maps.
    std::optional<QRect> firstShown;
    // This driver hides the inherited one for the length of the test. It is declared after
    // firstShown, which its factory captures by reference, so it is destroyed first.
    auto driver = std::make_shared<TovrinUpdateUserDriver>(
        [views = UpdateWindowView::factory(), &firstShown](UpdateWindowController& controller) {
            // The wrapped factory hands its view on unchanged; the test only listens to the window
            // before the driver gets to show it.
            auto view = views(controller);
            if (auto* window = qobject_cast<UpdateWindowView*>(view.get())->window())
                QObject::connect(window, &QWindow::visibleChanged, window, [window, &firstShown](bool visible) {
                    // Only the first showing after a reset is kept, so hiding and showing the
                    // window again cannot overwrite the place it first appeared.
                    if (visible && !firstShown)
                        firstShown = window->geometry();
                });
            return view;
        });
    const auto shownWindow = [&] {
        auto* view = qobject_cast<UpdateWindowView*>(driver->windowController()->view());
        QCoreApplication::processEvents();
        return view->window();
    };
    const struct {
        const char* name;
        std::function<void()> show;
    } steps[] = {
        {"a step of its own height",
         [&] { driver->showStartFailure(UpdaterError("The update configuration of this build is not valid.")); }},
        {"a step as tall as its notes",
         [&] {
             // The choice goes nowhere, since this test needs the step on show and never answers
             // it.
             driver->onUpdateFound(withNotes(item("120"), 8), {.userInitiated = true},
                                   platform::updates::Once<platform::updates::UserUpdateChoice>(
                                       [](platform::updates::UserUpdateChoice) {}));
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Cleared before the step is played, because the window may become visible during show()
        // itself.
        firstShown.reset();
        step.show();
        auto* window = shownWindow();
        ASSERT_TRUE(window && firstShown);
        // firstShown was taken at the moment of showing. A window that appeared elsewhere and was
        // moved to the centre afterwards would fail here, even though it ends up in the right
        // place.
        EXPECT_EQ(*firstShown, centred(*window, window->size()));
        EXPECT_EQ(window->geometry(), *firstShown) << "it stays where it first showed";

        // The next step in the same window comes centred at its height.
        driver->onUserInitiatedCheck(platform::updates::Once<>([] {}));
        window = shownWindow();
        // The checking step has another height than the start failure before it, so its position
        // must be worked out again. In a free area 1000 high starting at 0, going from 250 to 232
        // moves the top edge from 375 to 384.
        EXPECT_EQ(window->height(), 232);
        EXPECT_EQ(window->geometry(), centred(*window, window->size()));
        driver->onDismissInstallation();
        // Running pending events does not by itself carry out a deleteLater made outside a running
        // event loop. Sending those events here makes sure that objects released on dismissal are
        // gone before the next round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(UpdateWindowViewTest, TheNotesOpenDownwardByTheirHeightUpTo116)
{
    driver = viewingDriver;
    // One bullet keeps the notes below the limit of 116, twelve take them past it, so both the
    // growing and the limited height are covered.
    for (const auto& [bullets, scrolls] : {std::pair{std::size_t(1), false}, std::pair{std::size_t(12), true}}) {
        viewedEngine.findUpdate(withNotes(item("120"), bullets), {.userInitiated = true});
        QQuickWindow& view = shown();
        // Taken before the notes open, as the measure for the open height, the fixed top edge and
        // the return to the same geometry.
        const QRect closed = view.geometry();
        window().toggleNotes();
        QCoreApplication::processEvents();
        const int notesHeight = view.property("notesHeight").toInt();
        // This compares two yes-or-no values, so it checks both ways: twelve bullets must give
        // exactly 116, and one bullet must give something else.
        EXPECT_EQ(notesHeight == 116, scrolls) << bullets;
        EXPECT_LE(notesHeight, 116);
        // Opening adds 22 besides the notes themselves, so at the limit the window grows by 116 +
        // 22 = 138.
        EXPECT_EQ(view.height(), closed.height() + notesHeight + 22) << bullets;
        EXPECT_EQ(view.y(), closed.y()) << "the top edge stays";
        expectDrawn(view, "notes-open-" + std::to_string(bullets));
        window().toggleNotes();
        QCoreApplication::processEvents();
        // The whole geometry is compared, so closing must bring back position and width as well as
        // height.
        EXPECT_EQ(view.geometry(), closed) << bullets;
        viewedEngine.dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Holds every animation where it starts: what a window shows then is what it shows without one.
class StoppedAnimations final : public QAnimationDriver {
public:
    // The driver is in force for the life of the object, so it has to be declared before the step
    // whose animations it holds. The base class moves time on only when advance() is called, and
    // nothing here calls it.
    StoppedAnimations() { install(); }
    ~StoppedAnimations() override { uninstall(); }
};

TEST_F(UpdateWindowViewTest, OverflowingNotesShowTheirScrollBarAsTheyOpen)
{
    driver = viewingDriver;
    for (const auto& [bullets, scrolls] : {std::pair{std::size_t(1), false}, std::pair{std::size_t(12), true}}) {
        viewedEngine.findUpdate(withNotes(item("120"), bullets), {.userInitiated = true});
        QQuickWindow& view = shown();
        window().toggleNotes();
        QCoreApplication::processEvents();
        auto* bar = view.findChild<QObject*>(QStringLiteral("notesScrollBar"));
        ASSERT_TRUE(bar);
        // Nothing has scrolled the notes yet, so a bar that is active here became so by the
        // opening alone. Notes that fit must leave it inactive.
        EXPECT_EQ(bar->property("active").toBool(), scrolls) << bullets;
        viewedEngine.dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(UpdateWindowViewTest, TheDisclosureMarkPointsAsTheNotesAreInEveryStep)
{
    driver = viewingDriver;
    // With time held still, an animated turn would still read 0 after the notes open. The 90
    // expected below therefore means the mark is set at once.
    StoppedAnimations stopped;
    viewedEngine.findUpdate(withNotes(item("120"), 2), {.userInitiated = true});
    auto* mark = shown().findChild<QObject*>(QStringLiteral("disclosureMark"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->property("rotation").toDouble(), 0);
    window().toggleNotes();
    QCoreApplication::processEvents();
    EXPECT_EQ(mark->property("rotation").toDouble(), 90);

    // The next step starts with its notes closed.
    viewedEngine.findNoUpdate(UpdateNotFoundError("You’re up to date!", "Tovrin 1.20 is the newest version.",
                                                  UpdateNotFoundError::onLatestVersion, withNotes(item("120"), 2)));
    // Looked up afresh, since the mark found in the earlier step need not be the one this step
    // shows.
    mark = shown().findChild<QObject*>(QStringLiteral("disclosureMark"));
    ASSERT_TRUE(mark);
    EXPECT_FALSE(window().notesOpen());
    EXPECT_EQ(mark->property("rotation").toDouble(), 0);
}

// The items below `item` whose text holds a link.
void collectLinkTexts(QQuickItem* item, std::vector<QQuickItem*>& found)
{
    // Looks for the tag in the item's text property, so it matches only once the Markdown link has
    // become rich text. The starting item is tested too, and matches are appended to what found
    // already holds.
    if (item->property("text").toString().contains("<a "))
        found.push_back(item);
    for (QQuickItem* child : item->childItems())
        collectLinkTexts(child, found);
}

TEST_F(UpdateWindowViewTest, ANotesLinkOpensTheAddressAsTheNotesWriteIt)
{
    driver = viewingDriver;
    auto update = item("120");
    // The separators and the "&amp=3" part make escaping mistakes visible: one unescape too many
    // could turn it into "&=3", and one escape too many would lengthen each "&".
    const std::string address = "https://tovrin.test/notes?a=1&b=2&amp=3";
    update.description = "[Notes](" + address + ")";
    update.descriptionFormat = "markdown";
    viewedEngine.findUpdate(update, {.userInitiated = true});
    QQuickWindow& view = shown();
    window().toggleNotes();
    // The notes have just opened; their text must be laid out before linkAt can answer for a
    // point.
    QCoreApplication::processEvents();
    std::vector<QQuickItem*> texts;
    collectLinkTexts(view.contentItem(), texts);
    ASSERT_EQ(texts.size(), 1u);
    QString link;
    // The point is in the text item's own coordinates. The link is the whole of the notes, so a
    // point 2 from the left at half height falls on it.
    QMetaObject::invokeMethod(texts[0], "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, 2),
                              Q_ARG(qreal, texts[0]->height() / 2));
    EXPECT_EQ(link.toStdString(), address);
    // As a click on it does.
    QMetaObject::invokeMethod(texts[0], "linkActivated", Q_ARG(QString, link));
    EXPECT_EQ(opened, std::vector<std::string>{address});
}

TEST_F(UpdateWindowViewTest, TheWindowsCloseButtonIsRefusedUnlessTheStepIsClosable)
{
    driver = viewingDriver;
    viewedEngine.startDownload();
    shown().close();
    EXPECT_TRUE(shown().isVisible()) << "the download's Cancel stays in reach";
    // A refused close must not count as pressing Cancel either, or the download would stop
    // unasked.
    EXPECT_EQ(viewedEngine.answers().cancellations, 0u);

    viewedEngine.findUpdate(item("120"), {.userInitiated = true});
    shown().close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown().isVisible());
    // Closing a step that allows it is an answer: the engine hears dismiss, exactly once, and is
    // not left waiting for a choice.
    EXPECT_EQ(viewedEngine.answers().choices, std::vector{platform::updates::UserUpdateChoice::dismiss});
}

// What has the keyboard's focus in `view`: the text of a button, the name of another control.
std::string focused(QQuickWindow& view)
{
    QQuickItem* item = view.activeFocusItem();
    // With no control focused, the active focus item can be the window's content item, so both
    // that and null give an empty string.
    if (!item || item == view.contentItem())
        return {};
    if (const QString text = item->property("text").toString(); !text.isEmpty())
        return text.toStdString();
    // Reached only by items with no text of their own. The "(unnamed)" result keeps an item
    // without an accessible node apart from no focus at all.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
    return node ? node->text(QAccessible::Name).toStdString() : std::string("(unnamed)");
}

TEST_F(UpdateWindowViewTest, EachStepHandsTheFocusToItsDefaultButtonAndTheKeysToTheFocusedControl)
{
    driver = viewingDriver;
    using Engine = tovrin::testing::ScriptedUpdater;
    // The steps run in order on one engine. In "found" the focus starts on Install Update, the
    // first Tab wraps round to Not Now and the second comes back. The preparing step lists no Tab
    // stops, yet something must still hold the focus there, or its news would not be read.
    const struct {
        std::string name;
        std::function<void(Engine&)> play;
        std::string focused;
        // The controls Tab visits from there, in turn, back to the first.
        std::vector<std::string> tabs;
    } steps[] = {
        {"found", [](Engine& engine) { engine.findUpdate(item("120"), {.userInitiated = true}); }, "Install Update",
         {"Not Now", "Install Update"}},
        {"found-with-notes", [](Engine& engine) { engine.findUpdate(withNotes(item("120"), 2), {.userInitiated = true}); },
         "Install Update", {"What’s New in v120", "Not Now", "Install Update"}},
        {"checking", [](Engine& engine) { engine.checkForUpdates(); }, "Cancel", {"Cancel"}},
        {"download", [](Engine& engine) { engine.startDownload(); }, "Cancel", {"Cancel"}},
        {"preparing", [](Engine& engine) { engine.startExtraction(); }, "Preparing update…", {}},
        {"ready", [](Engine& engine) { engine.readyToInstall(); }, "Install and Relaunch",
         {"Install on Quit", "Install and Relaunch"}},
        {"error", [](Engine& engine) { engine.fail(UpdaterError("The update could not be installed.")); }, "OK", {"OK"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.play(viewedEngine);
        QQuickWindow& view = shown();
        EXPECT_EQ(focused(view), step.focused);
        // The step's news, read with the control that takes the focus as it shows.
        QAccessibleInterface* node = view.activeFocusItem() ? QAccessible::queryAccessibleInterface(view.activeFocusItem()) : nullptr;
        ASSERT_TRUE(node);
        // Name and description are joined because the title and the message may sit in either: a
        // button has its label as name, while in the preparing step the focused item is named by
        // the title.
        const std::string heard = node->text(QAccessible::Name).toStdString() + '\n' +
                                  node->text(QAccessible::Description).toStdString();
        EXPECT_NE(heard.find(window().title().toStdString()), std::string::npos) << heard;
        EXPECT_NE(heard.find(window().message().toStdString()), std::string::npos) << heard;
        // Each Tab starts from where the last one ended, so the list checks the order as well as
        // the set of controls.
        for (const std::string& next : step.tabs) {
            QTest::keyClick(&view, Qt::Key_Tab);
            EXPECT_EQ(focused(view), next);
        }
    }

    // Return acts on the control that has the focus, whichever the default.
    viewedEngine.findUpdate(withNotes(item("120"), 2), {.userInitiated = true});
    QQuickWindow& view = shown();
    // A found step starts on Install Update and Shift+Tab goes back one to Not Now. If Return went
    // to the default button, the answer below would be install and not dismiss.
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(view), "Not Now");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(viewedEngine.answers().choices, std::vector{platform::updates::UserUpdateChoice::dismiss});
}

TEST_F(UpdateWindowViewTest, TheNotesOpenByTheKeyboardWhichThenReachesTheirLinksAndTheButtonsBelowThem)
{
    driver = viewingDriver;
    // After a step whose buttons sit at the bottom of its fixed height.
    viewedEngine.checkForUpdates();
    // Called for its round of events, so that the checking step is really laid out before the
    // found step takes its place.
    shown();
    viewedEngine.findUpdate(withNotes(item("120"), 12), {.userInitiated = true});
    QQuickWindow& view = shown();
    // The focus starts on Install Update, the last stop, so one Tab wraps round to the notes'
    // heading.
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(focused(view), "What’s New in v120");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(window().notesOpen());
    // Lets the opened notes be laid out, so that their link can take the focus on the next Tab.
    QCoreApplication::processEvents();
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(focused(view), "Tovrin") << "the notes' one link";
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<std::string>{"https://tovrin.test"});
    QTest::keyClick(&view, Qt::Key_Tab);
    // The only link has been visited, so the next Tab must leave the notes and not get caught in
    // them.
    EXPECT_EQ(focused(view), "Not Now");

    // The buttons stay below the open notes, inside the window.
    QCoreApplication::processEvents();
    const auto* well = view.findChild<QQuickItem*>(QStringLiteral("notesWell"));
    const auto* buttonRow = view.findChild<QQuickItem*>(QStringLiteral("buttonRow"));
    ASSERT_TRUE(well && buttonRow);
    // Scene coordinates make the two areas comparable with each other and with the window's
    // height, whatever items they sit in.
    const QRectF wellArea = well->mapRectToScene(well->boundingRect());
    const QRectF buttonArea = buttonRow->mapRectToScene(buttonRow->boundingRect());
    EXPECT_GE(buttonArea.top(), wellArea.bottom());
    EXPECT_LE(buttonArea.bottom(), view.height());
}

// The shown button below `item` with this text; none when there is none.
QQuickItem* buttonTitled(QQuickItem& item, const char* title)
{
    // A clicked() signal without arguments tells a button from a label with the same text.
    // Visibility takes the parents into account, so a button inside a hidden item does not match.
    if (item.isVisible() && item.metaObject()->indexOfSignal("clicked()") >= 0 && item.property("text").toString() == title)
        return &item;
    for (auto* below : item.childItems())
        if (auto* found = buttonTitled(*below, title))
            return found;
    return nullptr;
}

// The first click of a double click on "Install Update" starts the download, whose Cancel then
// stands where the click was: the second must not cancel it.
TEST_F(UpdateWindowViewTest, ADoubleClickOnInstallUpdateLeavesTheDownloadsCancelAlone)
{
    driver = viewingDriver;
    viewedEngine.findUpdate(item("120"), {.userInitiated = true});
    QQuickWindow& view = shown();
    auto* install = buttonTitled(*view.contentItem(), "Install Update");
    ASSERT_TRUE(install);
    // Kept in scene coordinates, so that the later clicks land on the same point once another
    // button stands there.
    const QPointF where = install->mapToScene(QPointF(install->width() / 2, install->height() / 2));
    const interface::testing::WindowClicks clicks(view);
    // The clicks carry times set by the test, 0 here and 100 for the double click, so the result
    // does not hang on how fast the test runs.
    clicks.click(where, 0);
    EXPECT_EQ(viewedEngine.answers().choices, std::vector{platform::updates::UserUpdateChoice::install});

    viewedEngine.startDownload();
    shown();
    auto* cancel = buttonTitled(*view.contentItem(), "Cancel");
    // Without a Cancel under that very point, the double click would hit nothing and the test
    // would pass without proving anything.
    ASSERT_TRUE(cancel && cancel->contains(cancel->mapFromScene(where))) << "the next step has no Cancel there";
    clicks.doubleClick(where, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewedEngine.answers().cancellations, 0u);

    // Past the double-click interval, a click is the user's own.
    clicks.click(where, 100 + QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1);
    QCoreApplication::processEvents();
    // The last click comes one past the interval counted from 100: with an interval of 400 that is
    // 501. It shows that the guard ends and Cancel works again.
    EXPECT_EQ(viewedEngine.answers().cancellations, 1u);
}

// Every shown node below `node`, depth first.
void walk(QAccessibleInterface& node, const std::function<void(QAccessibleInterface&)>& visit)
{
    // An invisible node cuts off everything below it, so its descendants are not visited even if
    // they do not say they are invisible.
    if (node.state().invisible)
        return;
    visit(node);
    for (int index = 0; index < node.childCount(); ++index)
        if (auto* child = node.child(index))
            walk(*child, visit);
}

// On a desktop where a screen reader runs (--screen-reader), as for a user who needs one.
class UpdateWindowAccessibilityTest : public UpdateWindowViewTest {
protected:
    void SetUp() override
    {
        // Waits, as accessibility may turn active only some time after the application starts. A
        // fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // reader.
        ASSERT_TRUE(interface::testing::eventually(QAccessible::isActive))
            << "no screen reader runs: run these tests with --screen-reader";
    }
};

TEST_F(UpdateWindowAccessibilityTest, AScreenReaderFindsEveryControlNamedTheNotesAsTextAndTheProgressAsABar)
{
    driver = viewingDriver;
    viewedEngine.findUpdate(withNotes(item("120"), 2), {.userInitiated = true});
    window().toggleNotes();
    QQuickWindow& notesView = shown();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&notesView);
    ASSERT_TRUE(root);
    // A single walk fills all four lists, so each keeps the order in which the nodes are met.
    std::vector<std::string> unnamed, buttons, links, texts;
    walk(*root, [&](QAccessibleInterface& node) {
        const std::string name = node.text(QAccessible::Name).toStdString();
        // A control without a name has nothing to print in a failure, so its role number is noted
        // instead.
        if (node.state().focusable && name.empty())
            unnamed.push_back(std::to_string(int(node.role())));
        if (node.role() == QAccessible::Link && node.state().focusable && node.object())
            links.push_back(name);

        if (node.role() == QAccessible::StaticText)
            texts.push_back(name);
        if (node.role() == QAccessible::Button && node.state().focusable)
            buttons.push_back(name);
    });
    // The order counts too: the notes' heading comes first, then the buttons in the order Tab
    // visits them.
    EXPECT_EQ(buttons, (std::vector<std::string>{"What’s New in v120", "Not Now", "Install Update"}));
    EXPECT_TRUE(unnamed.empty()) << "roles of unnamed controls: " << ::testing::PrintToString(unnamed);
    EXPECT_EQ(links, std::vector<std::string>{"Tovrin"});
    // The Markdown marks must be gone from what is read: "**sign-in**" is heard as "sign-in", and
    // the link as its label within the sentence.
    EXPECT_TRUE(std::ranges::find(texts, "This version makes sign-in faster and shares more of your Tovrin.") != texts.end())
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(std::ranges::find(texts, "<script>alert(1)</script>") != texts.end()) << "the feed's text, as it wrote it";
    // Tags produced while formatting the notes must not reach the reader either, in any of the
    // texts found.
    for (const std::string& text : texts)
        EXPECT_EQ(text.find("<b>"), std::string::npos) << text;

    viewedEngine.startDownload();
    viewedEngine.announceLength(1000);
    viewedEngine.receive(250);
    // The bar moves at a reader's pace.
    ASSERT_TRUE(interface::testing::eventually([&] { return window().progressValue() == 0.25; }));
    QQuickWindow& downloadView = shown();
    std::vector<double> bars;
    walk(*QAccessible::queryAccessibleInterface(&downloadView), [&](QAccessibleInterface& node) {
        // Dividing by the maximum makes the check independent of the bar's scale: 250 received of
        // 1000 is 0.25, whether the bar counts to 1 or to 100.
        if (node.role() == QAccessible::ProgressBar && node.valueInterface())
            bars.push_back(node.valueInterface()->currentValue().toDouble() /
                           node.valueInterface()->maximumValue().toDouble());
    });
    EXPECT_EQ(bars, std::vector{0.25});
}

// What a screen reader hears of the window, in place of the platform's bridge: what each focus
// move reads, how often a bar's value moved, and how often a control said it opened or closed.
class HeardWindow {
public:
    // Only one may exist at a time, because the callback is a plain function that finds its object
    // through the static heard_. The pointer is set before events are sent here, since hear() uses
    // it without a test.
    HeardWindow()
    {
        heard_ = this;
        interface::sendAccessibilityEventsTo(hear);
    }
    // Undone in the reverse order: events stop first, then the pointer is cleared, so hear() is
    // not called with a null heard_.
    ~HeardWindow()
    {
        interface::sendAccessibilityEventsTo(nullptr);
        heard_ = nullptr;
    }

    std::vector<std::string> focusReads;
    int valueMoves = 0;
    int expandedChanges = 0;

private:
    static void hear(QAccessibleEvent* event)
    {
        if (event->type() == QAccessible::ValueChanged)
            ++heard_->valueMoves;
        // changedStates() marks which states changed and not their new values, so opening and
        // closing each add one.
        if (event->type() == QAccessible::StateChanged &&
            static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().expanded)
            ++heard_->expandedChanges;
        if (event->type() == QAccessible::Focus)
            if (auto* node = event->accessibleInterface())
                heard_->focusReads.push_back(node->text(QAccessible::Name).toStdString() + " | " +
                                             node->text(QAccessible::Description).toStdString());
    }
    static inline HeardWindow* heard_ = nullptr;
};

TEST_F(UpdateWindowAccessibilityTest, TheNotesDisclosureSaysWhetherTheNotesAreOpenAndWhenThatChanges)
{
    driver = viewingDriver;
    viewedEngine.findUpdate(withNotes(item("120"), 2), {.userInitiated = true});
    QQuickWindow& view = shown();
    QAccessibleInterface* disclosure = nullptr;
    walk(*QAccessible::queryAccessibleInterface(&view), [&](QAccessibleInterface& node) {
        // Keeps the last expandable node the walk meets; in this step the notes' heading is the
        // one expected, as its name confirms below.
        if (node.state().expandable)
            disclosure = &node;
    });
    ASSERT_TRUE(disclosure) << "no control says it opens something";
    EXPECT_EQ(disclosure->text(QAccessible::Name).toStdString(), "What’s New in v120");
    EXPECT_FALSE(disclosure->state().expanded);
    EXPECT_TRUE(disclosure->state().collapsed);

    // Made after the step is on show, so the events of showing it are not counted.
    HeardWindow heard;
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open);
        // The counter runs on for the object's whole life, so it starts again for each press.
        heard.expandedChanges = 0;
        // As a screen reader's Press does, and a click.
        disclosure->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(window().notesOpen(), open);
        EXPECT_EQ(disclosure->state().expanded, open);
        // The two states must be opposites. With neither set, a reader could not tell a closed
        // control from one that does not open.
        EXPECT_EQ(disclosure->state().collapsed, !open);
        // Exactly one: none would leave the change unsaid, and a second would have it announced
        // twice.
        EXPECT_EQ(heard.expandedChanges, 1) << "a reader hears that it " << (open ? "opened" : "closed");
    }
}

// A whole update with the keyboard alone, as a screen reader's user goes through it: each step
// reads its news with the control that takes the focus, the keys answer it, and the bars move at
// a pace a reader keeps up with, however fast the feed's chunks come.
TEST_F(UpdateWindowAccessibilityTest, AWholeUpdateGoesByTheKeyboardAndEachStepIsReadAsItComes)
{
    driver = viewingDriver;
    // Listening starts before the first step, so that the first focus move is recorded as well.
    HeardWindow heard;
    // The step's title and message are read with the control that took the focus last.
    auto expectRead = [&](const std::string& step) {
        // The focus event names the control; the reader then asks it for the rest.
        const auto readsTheStep = [&] {
            auto* item = window().view() ? qobject_cast<UpdateWindowView*>(window().view())->window()->activeFocusItem() : nullptr;
            auto* node = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            // The last focus event must name the control that has the focus now. Otherwise a
            // reading left from the step before could pass for this one. The prefix includes the "
            // | ", so "Install" does not match "Install Update".
            if (!node || heard.focusReads.empty() ||
                heard.focusReads.back().rfind(node->text(QAccessible::Name).toStdString() + " | ", 0) != 0)
                return false;
            const std::string read = node->text(QAccessible::Name).toStdString() + " | " +
                                     node->text(QAccessible::Description).toStdString();
            return read.find(window().title().toStdString()) != std::string::npos &&
                   read.find(window().message().toStdString()) != std::string::npos;
        };
        // The window system hands the focus to a window shown again a little later.
        EXPECT_TRUE(interface::testing::eventually(readsTheStep))
            << step << ": " << (heard.focusReads.empty() ? "nothing read" : heard.focusReads.back());
    };
    // Chunks come as fast as the loop takes them; the bar that is read moves a few times a second.
    auto flood = [&](const std::function<void(int)>& chunk, int chunks) {
        heard.valueMoves = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        for (int index = 1; index <= chunks; ++index) {
            chunk(index);
            QCoreApplication::processEvents();
        }
        // The allowance grows with the time the flood took: one move per full interval and two to
        // spare. Were the interval 250 ms, a flood of 1000 ms could move the bar at most 6 times.
        EXPECT_LE(heard.valueMoves, elapsed.elapsed() / ProgressPace::interval.count() + 2);
    };

    viewedEngine.checkForUpdates();
    // This reference is used for every later step, so the test relies on one window serving the
    // whole update. The later shown() calls are there for their round of events.
    QQuickWindow& view = shown();
    expectRead("checking");
    EXPECT_EQ(focused(view), "Cancel");

    viewedEngine.findUpdate(withNotes(item("120"), 2), {.userInitiated = true});
    shown();
    expectRead("found");
    EXPECT_EQ(focused(view), "Install Update");
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(focused(view), "What’s New in v120");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(view.activeFocusItem())->state().expanded);
    // With the notes open, three Tabs lead from the heading past the link and Not Now to Install
    // Update.
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Tab);
    QTest::keyClick(&view, Qt::Key_Tab);
    ASSERT_EQ(focused(view), "Install Update");
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(viewedEngine.answers().choices, std::vector{platform::updates::UserUpdateChoice::install});

    viewedEngine.startDownload();
    viewedEngine.announceLength(100'000);
    shown();
    expectRead("downloading");
    EXPECT_EQ(focused(view), "Cancel");
    // 499 chunks of 200 make 99,800 of 100,000, which is 0.998. The final 200 are held back to
    // test the end on its own.
    flood([&](int) { viewedEngine.receive(200); }, 499);
    // The shown value may lag behind the chunks, so this waits for it to catch up.
    EXPECT_TRUE(interface::testing::eventually([&] { return window().progressValue() == 0.998; }));
    viewedEngine.receive(200);
    // Checked without waiting, unlike the value before it: a finished download must not be held
    // back by the pace.
    EXPECT_EQ(window().progressValue(), 1.0) << "the end shows at once";

    viewedEngine.startExtraction();
    shown();
    expectRead("preparing");
    // The last chunk is 999 / 1000, so extraction stops just short of the end.
    flood([&](int index) { viewedEngine.extract(index / 1000.0); }, 999);
    EXPECT_TRUE(interface::testing::eventually([&] { return window().progressValue() == 0.999; }));

    viewedEngine.readyToInstall();
    shown();
    expectRead("ready");
    EXPECT_EQ(focused(view), "Install and Relaunch");
    QTest::keyClick(&view, Qt::Key_Return);
    // The first choice was made in the found step, so the answer given here is the second.
    EXPECT_EQ(viewedEngine.answers().choices.size(), 2u);

    viewedEngine.install(false);
    shown();
    expectRead("waiting for the quit");
    // Return goes to the focused control. Both presses must reach the engine, so the first may not
    // disable the button or move the focus away.
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(viewedEngine.answers().retries, 2u) << "Try Again may be pressed again";

    viewedEngine.install(true);
    shown();
    expectRead("installing");

    viewedEngine.installed(false);
    shown();
    expectRead("installed");
    EXPECT_EQ(focused(view), "OK");
    // Escape must count as pressing OK here: the engine gets its acknowledgement and the window
    // closes.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(viewedEngine.answers().acknowledgements, 1u);
    EXPECT_FALSE(window().shown());

    // The other ends of a check: each closes by Escape too.
    for (const auto& [name, play] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"up to date",
              [&] {
                  viewedEngine.findNoUpdate(UpdateNotFoundError("You’re up to date!", "Tovrin 1.18 is the newest version.",
                                                                UpdateNotFoundError::onLatestVersion, item("118")));
              }},
             {"error", [&] { viewedEngine.fail(UpdaterError("The feed could not be read.", "Try again later.")); }},
         }) {
        SCOPED_TRACE(name);
        // The count goes on from the steps before, so each ending is measured against its own
        // starting value.
        const auto acknowledged = viewedEngine.answers().acknowledgements;
        play();
        shown();
        expectRead(name);
        QTest::keyClick(&view, Qt::Key_Escape);
        EXPECT_EQ(viewedEngine.answers().acknowledgements, acknowledged + 1);
        // Escape hid the window, so the next ending has to show it again before its news can be
        // read.
        EXPECT_FALSE(window().shown());
    }
}

}
}
