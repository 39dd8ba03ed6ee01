/*
 * Feeds hostile strings through the real update window, first as a version and then as error
 * messages, and checks that each shows literally and that the window fetches nothing a text names.
 * One engine plays a found step and a failure step for each text, and the listener is asked once,
 * after the last.
 */
#include "app/updates/UpdateWindowView.h"

#include "tests/app/interface/bridge/LiteralText.h"
#include "tests/app/updates/UpdateUserDriverTest.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace tovrin::updates::testing {
namespace {

using interface::testing::showsLiterally;

// The real window on the scripted engine, for texts that come from the feed.
class UpdateWindowTextTest : public UpdateUserDriverTest {
protected:
    UpdateWindowTextTest() { driver = viewingDriver; }
    // Ends the step while the members still live; they are destroyed only after this body has run.
    ~UpdateWindowTextTest() override { viewingDriver->onDismissInstallation(); }

    // The window of the step shown now, drawn.
    QQuickItem& drawn()
    {
        auto* view = qobject_cast<UpdateWindowView*>(window().view());
        EXPECT_TRUE(view && view->window());
        QCoreApplication::processEvents();
        // Grabbing renders the scene, so a text that could load a picture gets its chance to
        // before the listener is asked.
        EXPECT_FALSE(view->window()->grabWindow().isNull());
        return *view->window()->contentItem();
    }

    std::shared_ptr<TovrinUpdateUserDriver> viewingDriver =
        std::make_shared<TovrinUpdateUserDriver>(UpdateWindowView::factory(), [](const std::string&) {});
    // Declared after viewingDriver, because members initialise in this order and the engine is
    // built from that pointer.
    tovrin::testing::ScriptedUpdater viewedEngine{viewingDriver};
};

TEST_F(UpdateWindowTextTest, TheFeedsVersionAndTheEnginesMessagesShowAsWrittenAndFetchNothing)
{
    interface::testing::FetchListener listener;
    for (const auto& text : interface::testing::hostileTexts(listener)) {
        SCOPED_TRACE(text);
        auto found = item("120");
        found.shortVersion = text;
        found.description = "Faster sign-in.";
        found.descriptionFormat = "plain-text";
        viewedEngine.findUpdate(found, {.userInitiated = true});
        auto& foundStep = drawn();
        for (const auto& literal : {"Version " + text + " is available.", "What\u2019s New in " + text})
            EXPECT_TRUE(showsLiterally(foundStep, QString::fromStdString(literal)));

        viewedEngine.fail(platform::updates::UpdaterError(text, text + " again"));
        auto& failedStep = drawn();
        for (const auto& literal : {text, text + " again"})
            EXPECT_TRUE(showsLiterally(failedStep, QString::fromStdString(literal)));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(listener.wasAsked()) << "a picture named in a text was fetched";
}

}
}
