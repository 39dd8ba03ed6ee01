/*
 * Plays the update window's steps without a real updater or a drawn view: a scripted engine calls
 * the driver, the driver sets the window controller's step, and the test reads that step or
 * presses its buttons and looks at what the engine was answered. One driver and one engine serve a
 * whole test, so rows of a table share state: answers add up, and the display version of a found
 * update stays. The calls run straight through, so results can be read at once; deferred deletion
 * and the paced progress bar are what need the event loop.
 */
#include "tests/app/updates/UpdateUserDriverTest.h"

#include "platform/defaults/UserDefaults.h"
#include "tests/app/interface/bridge/Eventually.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <tuple>

namespace tovrin::updates::testing {
namespace {

using platform::updates::UpdateNotFoundError;
using platform::updates::UpdaterError;
using platform::updates::UpdateStage;
using platform::updates::UpdateState;
using platform::updates::UserUpdateChoice;
using Key = UpdateWindowButton::Key;
using Kind = UpdateProgress::Kind;
using Button = std::tuple<std::string, Key, bool>;

// Keeps the button order because tests depend on it: in a step with two buttons, index 0 is the
// secondary one, and press() takes such an index.
std::vector<Button> buttonsOf(const UpdateWindowStep& step)
{
    std::vector<Button> buttons;
    for (const auto& button : step.buttons)
        buttons.emplace_back(button.title, button.key, button.disablesAfterAction);
    return buttons;
}

TEST_F(UpdateUserDriverTest, EachStepShowsItsTextsButtonsAndHeight)
{
    using Engine = tovrin::testing::ScriptedUpdater;
    // The same failure fills two steps differently: after a failed start its text is the message
    // under a fixed title, while after an updater error the text is the title and the advice the
    // message.
    const UpdaterError failure("The update is damaged.", "Please try again later.");
    const UpdateNotFoundError upToDate("You’re up to date!", "Tovrin 1.18 is currently the newest version available.",
                                       UpdateNotFoundError::onLatestVersion, item("118"));
    // Rows run in order on one driver. They also get the driver itself, because a start failure
    // does not come through the engine. item() is static, so lambdas without captures can call it.
    const struct {
        std::string name;
        std::function<void(Engine&, TovrinUpdateUserDriver&)> play;
        std::string title;
        std::optional<std::string> message;
        Kind progress;
        std::vector<Button> buttons;
        bool closable;
        std::optional<int> height;
    } cases[] = {
        // First: the display version of a found update stays for the later steps.
        {"downloading, no update found before", [](Engine& engine, TovrinUpdateUserDriver&) { engine.startDownload(); },
         "Downloading update…", "The latest version of Tovrin", Kind::indeterminate, {{"Cancel", Key::escape, true}}, false, 232},
        {"start failure", [&](Engine&, TovrinUpdateUserDriver& driver) { driver.showStartFailure(failure); },
         "Software Update is unavailable", "The update is damaged.", Kind::none, {{"OK", Key::returnKey, true}}, false, 250},
        {"checking", [](Engine& engine, TovrinUpdateUserDriver&) { engine.checkForUpdates(); }, "Checking for updates…",
         "Looking for a newer version of Tovrin.", Kind::indeterminate, {{"Cancel", Key::escape, true}}, false, 232},
        {"found", [](Engine& engine, TovrinUpdateUserDriver&) { engine.findUpdate(item("120"), {.userInitiated = true}); },
         "Version v120 is available.", "You’re currently using version 1.18.", Kind::none,
         {{"Not Now", Key::escape, true}, {"Install Update", Key::returnKey, true}}, true, 228},
        {"not found", [&](Engine& engine, TovrinUpdateUserDriver&) { engine.findNoUpdate(upToDate); }, "You’re up to date!",
         "Tovrin 1.18 is currently the newest version available.", Kind::none, {{"OK", Key::returnKey, true}}, true, 250},
        {"updater error", [&](Engine& engine, TovrinUpdateUserDriver&) { engine.fail(failure); }, "The update is damaged.",
         "Please try again later.", Kind::none, {{"OK", Key::returnKey, true}}, true, 250},
        {"updater error without advice",
         [](Engine& engine, TovrinUpdateUserDriver&) { engine.fail(UpdaterError("Tovrin could not check for updates.")); },
         "Tovrin could not check for updates.", std::nullopt, Kind::none, {{"OK", Key::returnKey, true}}, true, 250},
        {"downloading",
         [](Engine& engine, TovrinUpdateUserDriver&) {
             // Finding the update first gives the driver the display version v120; the download
             // step then shows "Version v120" instead of the general text of the first row.
             engine.findUpdate(item("120"), {.userInitiated = true});
             engine.startDownload();
         },
         "Downloading update…", "Version v120", Kind::indeterminate, {{"Cancel", Key::escape, true}}, false, 232},
        {"preparing",
         [](Engine& engine, TovrinUpdateUserDriver&) {
             engine.findUpdate(item("120"), {.userInitiated = true});
             engine.startExtraction();
         },
         "Preparing update…", "Version v120", Kind::indeterminate, {}, false, 232},
        {"ready", [](Engine& engine, TovrinUpdateUserDriver&) { engine.readyToInstall(); }, "Tovrin is ready to update",
         "Tovrin will quit, install the update, and reopen.", Kind::none,
         {{"Install on Quit", Key::none, true}, {"Install and Relaunch", Key::returnKey, true}}, false, 228},
        {"installing, waiting", [](Engine& engine, TovrinUpdateUserDriver&) { engine.install(false); }, "Installing update…",
         "Waiting for Tovrin to quit.", Kind::indeterminate, {{"Try Again", Key::returnKey, false}}, false, 232},
        {"installing, quit", [](Engine& engine, TovrinUpdateUserDriver&) { engine.install(true); }, "Installing update…",
         "Tovrin will reopen when the update is complete.", Kind::indeterminate, {}, false, 232},
        {"installed", [](Engine& engine, TovrinUpdateUserDriver&) { engine.installed(false); }, "Tovrin was updated",
         "The update was installed successfully.", Kind::none, {{"OK", Key::returnKey, true}}, true, 228},
    };
    for (const auto& c : cases) {
        // Drops the window of the row before, so the assertion below proves that this row opened
        // one itself. On the first row there is no window yet, and the call must cope with that.
        engine.dismiss();
        c.play(engine, *driver);
        ASSERT_TRUE(driver->windowController()) << c.name;
        const UpdateWindowStep& step = window().step();
        EXPECT_EQ(step.title, c.title) << c.name;
        EXPECT_EQ(step.message, c.message) << c.name;
        EXPECT_EQ(step.progress.kind, c.progress) << c.name;
        EXPECT_EQ(buttonsOf(step), c.buttons) << c.name;
        EXPECT_EQ(step.closable, c.closable) << c.name;
        EXPECT_EQ(step.closable, window().hasCloseAction()) << c.name << ": only a closable step acts on closing";
        EXPECT_EQ(step.height, c.height) << c.name;
        EXPECT_FALSE(step.notes) << c.name;
        EXPECT_TRUE(window().shown()) << c.name;
    }
}

// Answers collect in the engine across the steps and are compared at the end. Install on Quit is
// answered as dismiss, not as a choice of its own. The ready step is played twice because one
// showing gives only one answer. Try Again is the exception: it does not disable itself, so two
// presses make two retries.
TEST_F(UpdateUserDriverTest, EachButtonGivesItsAnswer)
{
    engine.checkForUpdates();
    window().press(button("Cancel"));
    engine.findNoUpdate(UpdateNotFoundError("You’re up to date!", "", UpdateNotFoundError::unknown, std::nullopt));
    window().press(button("OK"));
    engine.readyToInstall();
    window().press(button("Install and Relaunch"));
    engine.readyToInstall();
    window().press(button("Install on Quit"));
    engine.install(false);
    window().press(button("Try Again"));
    window().press(button("Try Again"));
    EXPECT_TRUE(window().buttonsEnabled()) << "Try Again stays enabled";

    const auto answers = engine.answers();
    EXPECT_EQ(answers.cancellations, 1u);
    EXPECT_EQ(answers.acknowledgements, 1u);
    EXPECT_EQ(answers.choices, (std::vector{UserUpdateChoice::install, UserUpdateChoice::dismiss}));
    EXPECT_EQ(answers.retries, 2u);
}

TEST_F(UpdateUserDriverTest, PermissionIsGrantedWithoutAWindow)
{
    engine.start();
    EXPECT_EQ(engine.answers().automaticChecks, true);
    EXPECT_FALSE(driver->windowController());
}

// A background find of 120 opens the window once; the next one is answered with dismiss by the
// driver itself, so the engine is not left waiting. A check the user asked for shows 120 again,
// and 121 counts as new.
TEST_F(UpdateUserDriverTest, AnUpdateFoundInTheBackgroundIsShownOncePerVersion)
{
    std::vector<std::optional<std::string>> reported;
    driver->onAvailabilityChange = [&](std::optional<std::string> version) { reported.push_back(version); };

    engine.findUpdate(item("120"), {});
    ASSERT_TRUE(driver->windowController());
    EXPECT_EQ(buttonsOf(window().step()), (std::vector<Button>{{"Not Now", Key::escape, true}, {"Install Update", Key::returnKey, true}}));
    window().press(button("Not Now"));
    EXPECT_TRUE(window().shown()) << "the engine ends the update, not the button";
    engine.dismiss();
    EXPECT_FALSE(driver->windowController());

    engine.findUpdate(item("120"), {});
    EXPECT_FALSE(driver->windowController()) << "shown before";
    engine.findUpdate(item("120"), {.userInitiated = true});
    EXPECT_TRUE(driver->windowController()) << "the user asked";
    engine.dismiss();
    engine.findUpdate(item("121"), {});
    EXPECT_TRUE(driver->windowController()) << "a newer version";

    // One dismissal comes from Not Now and one is given silently for the repeated 120. The two
    // later finds add none, because the engine's own dismiss() is no answer and 121 is left open.
    EXPECT_EQ(engine.answers().choices, std::vector(2, UserUpdateChoice::dismiss));
    EXPECT_EQ(reported, (std::vector<std::optional<std::string>>{"120", "120", "120", "121"}))
        << "the machine version, also when no window is shown";
    // The remembered version lies in the defaults, so it outlasts this driver; 121 has replaced
    // 120 there.
    EXPECT_EQ(platform::defaults::UserDefaults::standard().string("automaticallyPresentedUpdateVersion"), "121");
}

TEST_F(UpdateUserDriverTest, TheFoundUpdatesButtonsFollowItsStage)
{
    auto information = item("120");
    information.informationOnly = true;
    information.informationURL = "https://tovrin.test/news";
    auto informationWithoutPage = item("121");
    informationWithoutPage.informationOnly = true;
    // Only a web page is handed to the browser.
    const auto informationAt = [&](std::string url) {
        auto pointing = information;
        pointing.informationURL = std::move(url);
        return pointing;
    };
    const struct {
        platform::updates::UpdateItem item;
        UpdateStage stage;
        std::string secondary;
        std::string primary;
        std::vector<std::string> opened;
    } cases[] = {
        {item("120"), UpdateStage::notDownloaded, "Not Now", "Install Update", {}},
        {item("120"), UpdateStage::downloaded, "Not Now", "Install and Relaunch", {}},
        {item("120"), UpdateStage::installing, "Install on Quit", "Install and Relaunch", {}},
        {information, UpdateStage::notDownloaded, "Not Now", "Learn More…", {"https://tovrin.test/news"}},
        {informationWithoutPage, UpdateStage::notDownloaded, "Not Now", "Learn More…", {}},
        {informationAt("HTTP://tovrin.test/news"), UpdateStage::notDownloaded, "Not Now", "Learn More…",
         {"HTTP://tovrin.test/news"}},
        {informationAt("file:///etc/passwd"), UpdateStage::notDownloaded, "Not Now", "Learn More…", {}},
        {informationAt("javascript:alert(1)"), UpdateStage::notDownloaded, "Not Now", "Learn More…", {}},
        {informationAt("smb://tovrin.local/Media"), UpdateStage::notDownloaded, "Not Now", "Learn More…", {}},
        {informationAt("https:"), UpdateStage::notDownloaded, "Not Now", "Learn More…", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.informationURL.value_or("no page"));
        opened.clear();
        // Answers add up over the rows, so the growth by one is what shows that this press
        // answered once.
        const auto before = engine.answers().choices.size();
        engine.findUpdate(c.item, {.userInitiated = true, .stage = c.stage});
        const auto buttons = buttonsOf(window().step());
        ASSERT_EQ(buttons.size(), 2u);
        EXPECT_EQ(std::get<0>(buttons[0]), c.secondary);
        EXPECT_EQ(std::get<0>(buttons[1]), c.primary);
        window().press(1);
        EXPECT_EQ(opened, c.opened) << c.primary;
        const auto choices = engine.answers().choices;
        ASSERT_EQ(choices.size(), before + 1);
        EXPECT_EQ(choices.back(), c.item.informationOnly ? UserUpdateChoice::dismiss : UserUpdateChoice::install) << c.primary;
        engine.dismiss();
    }
}

// Notes need a usable text and, when no update is found, a latest item together with the reason
// onLatestVersion; the row for a newer build has the same item and shows none. White space alone
// counts as no text. The title takes the display version, v118, not 118.
TEST_F(UpdateUserDriverTest, ReleaseNotesShowForAFoundUpdateAndForTheLatestWhenUpToDate)
{
    auto withNotes = item("118");
    withNotes.description = "- Faster *mounts*";
    withNotes.descriptionFormat = "markdown";
    auto whiteSpace = item("118");
    whiteSpace.description = " \n\t";
    whiteSpace.descriptionFormat = "plain-text";
    const auto notFound = [](UpdateNotFoundError::Reason reason, std::optional<platform::updates::UpdateItem> latest) {
        return UpdateNotFoundError("You’re up to date!", "", reason, std::move(latest));
    };
    const struct {
        std::string name;
        std::function<void()> play;
        std::optional<std::string> notesTitle;
    } cases[] = {
        {"found", [&] { engine.findUpdate(withNotes, {.userInitiated = true}); }, "What’s New in v118"},
        {"found, notes of white space", [&] { engine.findUpdate(whiteSpace, {.userInitiated = true}); }, std::nullopt},
        {"up to date", [&] { engine.findNoUpdate(notFound(UpdateNotFoundError::onLatestVersion, withNotes)); }, "What’s New in v118"},
        {"newer than the latest", [&] { engine.findNoUpdate(notFound(UpdateNotFoundError::onNewerThanLatestVersion, withNotes)); },
         std::nullopt},
        {"no latest item", [&] { engine.findNoUpdate(notFound(UpdateNotFoundError::onLatestVersion, std::nullopt)); }, std::nullopt},
    };
    for (const auto& c : cases) {
        engine.dismiss();
        c.play();
        const auto& step = window().step();
        EXPECT_EQ(step.notesTitle, c.notesTitle) << c.name;
        EXPECT_EQ(step.notes.has_value(), c.notesTitle.has_value()) << c.name;
        if (c.notesTitle) {
            EXPECT_EQ(step.height, std::nullopt) << c.name << ": the window fits its content";
            // The markdown line becomes one entry: the dash turns into the bullet flag and the
            // asterisks into italic tags.
            EXPECT_EQ(*step.notes, (ReleaseNotes{{.bullet = true, .styledText = "Faster <i>mounts</i>"}})) << c.name;
            EXPECT_FALSE(window().notesOpen()) << c.name;
        }
    }
}

TEST_F(UpdateUserDriverTest, TheDownloadBarFollowsTheBytesWithinOneAndRestartsWithEachDownload)
{
    engine.startDownload();
    // A length of 0 counts as none announced. No fraction of it could be formed, so the bar stays
    // indeterminate whatever arrives.
    engine.announceLength(0);
    engine.receive(500);
    EXPECT_EQ(window().step().progress, UpdateProgress::indeterminate()) << "no length announced";

    // The first number is the size of one chunk, not a running total: 50 of 200 gives 0.25, 100
    // more makes 150 and 0.75, and 200 more makes 350, which is held at 1.0.
    const struct {
        std::uint64_t received;
        double fraction;
    } steps[] = {{0, 0.0}, {50, 0.25}, {100, 0.75}, {200, 1.0}};
    engine.startDownload();
    engine.announceLength(200);
    for (const auto& step : steps) {
        engine.receive(step.received);
        EXPECT_EQ(window().step().progress, UpdateProgress::determinate(step.fraction)) << step.received;
    }
    EXPECT_EQ(window().progressValue(), 1.0) << "more bytes than announced stay at the end";

    engine.startDownload();
    engine.announceLength(1000);
    // Had the 350 bytes of the download before stayed in the count, this would read 0.45 instead
    // of 0.1.
    engine.receive(100);
    EXPECT_EQ(window().step().progress, UpdateProgress::determinate(0.1)) << "the counts start again";

    engine.startExtraction();
    // Extraction reports fractions, not bytes, and both ends are held: 1.5 shows as 1.0 and -1.0
    // as 0.0.
    for (const auto& [fraction, shown] : {std::pair{0.5, 0.5}, std::pair{1.5, 1.0}, std::pair{-1.0, 0.0}}) {
        engine.extract(fraction);
        EXPECT_EQ(window().step().progress, UpdateProgress::determinate(shown)) << fraction;
    }
    engine.readyToInstall();
    // A late extraction report must not change a step that has moved on.
    engine.extract(0.5);
    EXPECT_EQ(window().step().progress, UpdateProgress::none()) << "a step without a bar gets none";
}

// The bar as drawn and read moves a few times a second however fast the chunks come, and
// shows the last of them once its turn comes; a full bar shows at once.
TEST_F(UpdateUserDriverTest, AFloodOfChunksMovesTheShownBarAFewTimesASecond)
{
    engine.startDownload();
    // The 2,000 chunks of 10 bytes make 20,000 of 100,000, the 0.2 expected below.
    engine.announceLength(100'000);
    int moves = 0;
    QObject::connect(&window(), &UpdateWindowController::progressChanged, [&moves] { ++moves; });
    QElapsedTimer elapsed;
    elapsed.start();
    for (int chunk = 0; chunk < 2'000; ++chunk)
        engine.receive(10);
    // Counts the whole pace intervals the loop really took, so a slow machine is allowed more
    // moves. Two whole intervals allow three, as the first move needs no wait.
    const auto quarters = elapsed.elapsed() / ProgressPace::interval.count();
    EXPECT_LE(moves, quarters + 1);
    EXPECT_EQ(window().step().progress, UpdateProgress::determinate(0.2)) << "the step keeps every byte";
    // The last value is held back until its turn comes, so this needs running events, while the
    // step above already has it.
    EXPECT_TRUE(interface::testing::eventually([&] { return window().progressValue() == 0.2; }));

    // These 80,000 bytes complete the length; the full bar must be readable at once, with no
    // events run in between.
    engine.receive(80'000);
    EXPECT_EQ(window().progressValue(), 1.0);
}

// Escape backs out of a step as its Escape button does, and closes a closable step that has none.
TEST_F(UpdateUserDriverTest, EscapeBacksOutOfEveryStepThatCanBeLeft)
{
    // Each row presses Escape twice to show that the first press uses up the step's answer. Steps
    // with an Escape button stay shown, because the engine ends them; closable steps without one
    // hide at once and answer with an acknowledgement. The ready step has neither, so Escape
    // leaves it alone and its choice stays open.
    const struct {
        const char* name;
        std::function<void()> play;
        // What two presses answer: cancellations, acknowledgements, dismissals.
        std::tuple<std::size_t, std::size_t, std::size_t> answered;
        bool staysShown;
    } steps[] = {
        {"checking", [&] { engine.checkForUpdates(); }, {1, 0, 0}, true},
        {"found", [&] { engine.findUpdate(item("120"), {.userInitiated = true}); }, {0, 0, 1}, true},
        {"up to date",
         [&] {
             engine.findNoUpdate(UpdateNotFoundError("You’re up to date!", "", UpdateNotFoundError::onLatestVersion, item("118")));
         },
         {0, 1, 0}, false},
        {"error", [&] { engine.fail(UpdaterError("The feed could not be read.")); }, {0, 1, 0}, false},
        {"installed", [&] { engine.installed(false); }, {0, 1, 0}, false},
        {"ready", [&] { engine.readyToInstall(); }, {0, 0, 0}, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.play();
        const auto before = engine.answers();
        window().pressEscape();
        window().pressEscape();
        const auto after = engine.answers();
        EXPECT_EQ(std::tuple(after.cancellations - before.cancellations, after.acknowledgements - before.acknowledgements,
                             after.choices.size() - before.choices.size()),
                  step.answered);
        EXPECT_EQ(window().shown(), step.staysShown);
    }
}

// A found update takes one answer per showing, whether from a button or from closing. The totals
// follow that: 1 after two closes, 2 after Not Now and a close, 3 after a double click and a
// close. Each findUpdate() shows the step anew and makes an answer possible again.
TEST_F(UpdateUserDriverTest, ClosingActsOnlyOnClosableStepsAndOnlyOnce)
{
    engine.startDownload();
    EXPECT_FALSE(window().requestClose()) << "the window manager's close button would hide the only Cancel";
    EXPECT_TRUE(window().shown());
    EXPECT_EQ(engine.answers().cancellations, 0u);
    engine.receive(10);
    EXPECT_TRUE(window().shown()) << "the download goes on";

    engine.findUpdate(item("120"), {.userInitiated = true});
    EXPECT_TRUE(window().requestClose());
    EXPECT_FALSE(window().shown());
    window().requestClose();
    EXPECT_EQ(engine.answers().choices, std::vector{UserUpdateChoice::dismiss}) << "closed twice: one answer";

    engine.findUpdate(item("120"), {.userInitiated = true});
    window().press(button("Not Now"));
    window().requestClose();
    EXPECT_EQ(engine.answers().choices, std::vector(2, UserUpdateChoice::dismiss)) << "Not Now, then close: one answer";

    engine.findUpdate(item("120"), {.userInitiated = true});
    window().press(button("Install Update"));
    window().press(button("Install Update"));
    window().requestClose();
    EXPECT_EQ(engine.answers().choices.back(), UserUpdateChoice::install);
    EXPECT_EQ(engine.answers().choices.size(), 3u) << "a double click and a close: one install";
}

TEST_F(UpdateUserDriverTest, DismissingDropsTheCloseActionAndTheWindow)
{
    engine.findUpdate(item("120"), {.userInitiated = true});
    // A QPointer turns null when Qt destroys the object, so the test can tell a window the driver
    // has let go of from one that is deleted.
    QPointer<UpdateWindowController> first = driver->windowController();
    engine.dismiss();
    EXPECT_FALSE(driver->windowController());
    ASSERT_TRUE(first) << "deleted later: a button may be what dismissed it";
    EXPECT_FALSE(first->shown());
    EXPECT_FALSE(first->hasCloseAction());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_TRUE(engine.answers().choices.empty()) << "hiding answers nothing";

    engine.checkForUpdates();
    EXPECT_TRUE(driver->windowController()) << "the next update opens a new window";
    engine.dismiss();
    engine.dismiss();
}

// A failed start leaves no running engine to dismiss this window, so its OK button must make the
// driver drop it, where the OK of other steps answers the engine.
TEST_F(UpdateUserDriverTest, TheStartFailuresOKClosesTheWindow)
{
    driver->showStartFailure(UpdaterError("The update configuration of this build is not valid."));
    window().press(button("OK"));
    EXPECT_FALSE(driver->windowController());
}

TEST_F(UpdateUserDriverTest, AnInstalledUpdateEndsTheAvailableVersionAndARelaunchShowsNothing)
{
    std::vector<std::optional<std::string>> reported;
    driver->onAvailabilityChange = [&](std::optional<std::string> version) { reported.push_back(version); };
    // With true the driver acknowledges for the user and shows nothing. With false the window
    // opens and the acknowledgement waits for its OK. Both report that no version is available any
    // more.
    engine.installed(true);
    EXPECT_FALSE(driver->windowController());
    EXPECT_EQ(engine.answers().acknowledgements, 1u);
    engine.installed(false);
    EXPECT_TRUE(driver->windowController());
    engine.fail(UpdaterError("The update could not be installed."));
    EXPECT_EQ(reported, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt})) << "an error changes nothing";
}

TEST_F(UpdateUserDriverTest, BringToFrontRaisesOnlyAShownWindow)
{
    engine.bringToFront();
    engine.checkForUpdates();
    int raised = 0;
    // Connected after the window has appeared, so the single count is that of the second
    // bringToFront().
    QObject::connect(driver->windowController(), &UpdateWindowController::raiseRequested, [&] { ++raised; });
    engine.bringToFront();
    EXPECT_EQ(raised, 1);
}

}
}
