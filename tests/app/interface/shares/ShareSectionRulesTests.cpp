/*
 * Checks the File Sharing section of a device's page: which area it shows, what its rows say, what
 * a click does and how sharing the Home folder proceeds. The fixture writes a device and its
 * answers into the bridge, and a ShareSectionRules reads them when made and again through
 * update(). Clicks start coroutines on the fixture's loop, so a test has to run the loop before it
 * looks at what was asked or opened. Scripted operations, a recording URL opener and a scripted
 * file system stand in for the outside world.
 */
#include "app/interface/shares/ShareSectionRules.h"

#include "kit/api/requests/Error.h"
#include "platform/netfs/SystemFileSystem.h"
#include "tests/app/interface/access/AccessBridge.h"
#include "tests/app/interface/bridge/RecordingUrlOpener.h"
#include "tests/support/RunLoop.h"
#include "tests/support/ScriptedFileSystem.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using tovrin::testing::runUntilIdle;

// The mount path is separate from the status, so a share can be mounted with no known folder, a
// case the rows and clicks below depend on.
Share shareOf(std::string sharename, MountStatus status, std::optional<std::string> mountPath = std::nullopt)
{
    return {.name = sharename, .path = "/srv/" + sharename, .sharename = sharename, .mountPath = std::move(mountPath),
            .status = status};
}

// Share operations that record what was asked; the Home share may be held and may fail.
class ScriptedShareOperations {
public:
    // A timer set to the end of time serves as a gate: it does not expire by itself, so a wait on
    // it ends only when it is cancelled.
    explicit ScriptedShareOperations(asio::io_context& loop) : gate_(loop, asio::steady_timer::time_point::max()) {}

    // The lambdas hold this object's address, so it has to outlive the section that receives them.
    ShareOperations operations()
    {
        return {
            .reconnect = [this](std::shared_ptr<AppState>, std::string deviceId) -> asio::awaitable<void> {
                // Recorded when the coroutine runs, not when it is created, so the entry appears
                // only after the loop has turned.
                asked.push_back("reconnect " + deviceId);
                co_return;
            },
            .shareHomeFolder = [this](std::shared_ptr<AppState>, std::string deviceId) -> asio::awaitable<void> {
                asked.push_back("share home " + deviceId);
                if (holdHomeShare) {
                    boost::system::error_code ignored;
                    // Cancelling ends the wait with an error. Sending that into a variable keeps
                    // it from being thrown, so that homeShareFailure alone decides how the
                    // operation ends.
                    co_await gate_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
                }
                // Read after the wait, so the outcome can still be changed while the request is
                // held.
                if (homeShareFailure)
                    std::rethrow_exception(homeShareFailure);
            },
        };
    }

    // Cancelling reaches only a wait that has already begun. The loop has to run first, or the
    // operation would arrive at the gate later and stay there.
    void release() { gate_.cancel(); }

    std::vector<std::string> asked;
    bool holdHomeShare = false;
    std::exception_ptr homeShareFailure;

private:
    asio::steady_timer gate_;
};

class ShareSectionRulesTest : public ::testing::Test {
protected:
    ShareSectionRulesTest()
    {
        // The replacement is global to the process, which is why the destructor puts it back for
        // the tests that follow.
        platform::netfs::replaceSystemFileSystem(fileSystem);
        list(true, true, {});
    }
    ~ShareSectionRulesTest() override { platform::netfs::replaceSystemFileSystem(nullptr); }

    // Replaces the whole device. Called before makeSection() it sets the state the section starts
    // from; called afterwards it acts as a new snapshot arriving.
    void list(bool fileSharing, bool hasShareList, std::vector<Share> shares)
    {
        Device device;
        device.id = "device-1";
        device.saved = true;
        device.connection = ConnectionState::connected;
        device.shares = std::move(shares);
        bridge.current.devices = {device};
        auto& answers = bridge.current.answers["device-1"];
        answers.isFileSharingEnabled = fileSharing;
        answers.hasShareList = hasShareList;
        if (section)
            section->update(bridge.current);
    }

    void makeSection()
    {
        section = std::make_unique<ShareSectionRules>(bridge, "device-1", opener, [this] { ++changes; },
                                                      operations.operations());
    }

    // Declared first and so destroyed last, after the bridge, the timer and the section that use
    // it.
    asio::io_context loop;
    testing::AccessBridge bridge{loop};
    testing::RecordingUrlOpener opener;
    ScriptedShareOperations operations{loop};
    std::shared_ptr<tovrin::testing::ScriptedFileSystem> fileSystem = std::make_shared<tovrin::testing::ScriptedFileSystem>();
    // Declared after the bridge, the opener and the operations it was given, so it is destroyed
    // before them.
    std::unique_ptr<ShareSectionRules> section;
    int changes = 0;
};

TEST_F(ShareSectionRulesTest, TheShareAreaFollowsTheRecordedShareList)
{
    using Area = ShareSectionRules::Area;
    struct Case {
        bool fileSharing;
        bool hasShareList;
        std::vector<Share> shares;
        bool shown;
        Area area;
        std::size_t rows;
    };
    // The area and the visibility are independent: with file sharing off the section is hidden,
    // yet its area is still rows. An empty list means the Home prompt only once the list is known;
    // until then it means checking.
    for (const auto& c : std::vector<Case>{
             {false, true, {shareOf("Media", MountStatus::mounted)}, false, Area::rows, 1},
             {true, false, {}, true, Area::checking, 0},
             {true, true, {}, true, Area::homePrompt, 0},
             {true, true, {shareOf("Media", MountStatus::mounted), shareOf("Backups", MountStatus::unmounted)}, true,
              Area::rows, 2},
         }) {
        // This also updates the section left by the previous case, which is then replaced, so each
        // result comes from a section made on its own state.
        list(c.fileSharing, c.hasShareList, c.shares);
        makeSection();
        EXPECT_EQ(section->isShown(), c.shown);
        EXPECT_EQ(section->area(), c.area);
        EXPECT_EQ(section->shares().size(), c.rows);
    }
}

TEST_F(ShareSectionRulesTest, EachRowShowsItsStatusAndOnlyAMountedOrUnmountedOneIsClickable)
{
    // Long, with a slash and letters outside ASCII: the expected row repeats it unshortened and
    // unchanged.
    const std::string longName = std::string(100, 'x') + " Фото/2024 " + std::string(85, 'y');
    list(true, true,
         {shareOf("Media", MountStatus::mounted, "/run/user/1000/gvfs/smb-share:server=box.local,share=media"),
          shareOf("Public", MountStatus::mounted), shareOf("Backups", MountStatus::unmounted),
          shareOf("Photos", MountStatus::mounting), shareOf(longName, MountStatus::unmounting),
          // A name with marks that could reorder or hide what is drawn and read of it.
          shareOf("\u202EArchive\u200B\u00AD", MountStatus::unmounted)});
    makeSection();

    struct Expected {
        std::string sharename;
        std::string shownName;
        std::string trailingText;
        bool showsProgress;
        bool clickable;
        bool hasDivider;
        std::string accessibleName;
    };
    // The accessible name tells what a click will do: Public is mounted without a folder, so it
    // reads as a reconnect. While mounting or unmounting there is no click and the name stands
    // alone. The marks vanish from the shown and accessible names but stay in the sharename, which
    // activate() uses to find the share.
    const std::vector<Expected> expected{
        {"Media", "Media", "Open Folder \u203A", false, true, false, "Open Media in the file manager"},
        {"Public", "Public", "Open Folder \u203A", false, true, true, "Reconnect Public"},
        {"Backups", "Backups", "Reconnect \u203A", false, true, true, "Reconnect Backups"},
        {"Photos", "Photos", "Mounting\u2026", true, false, true, "Photos"},
        {longName, longName, "Unmounting\u2026", true, false, true, longName},
        {"\u202EArchive\u200B\u00AD", "Archive", "Reconnect \u203A", false, true, true, "Reconnect Archive"},
    };
    ASSERT_EQ(section->shares().size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const auto row = shareRowAt(section->shares(), index);
        const auto& want = expected[index];
        EXPECT_EQ(row, (ShareRowView{want.sharename, want.shownName, want.trailingText, want.showsProgress,
                                     want.clickable, want.hasDivider, want.accessibleName}))
            << index;
    }
}

TEST_F(ShareSectionRulesTest, AClickOpensAStillMountedFolderAndReconnectsOtherwise)
{
    const std::string mounted = "/run/user/1000/gvfs/smb-share:server=box.local,share=my files";
    const std::string ejected = "/run/user/1000/gvfs/smb-share:server=box.local,share=gone";
    // Only the first folder is in the mount table. The second is still recorded as mounted in the
    // snapshot but is gone from the system, so a click on it has to reconnect.
    fileSystem->setMountTable(std::vector<std::string>{"/", mounted});
    list(true, true,
         {shareOf("My Files", MountStatus::mounted, mounted), shareOf("Gone", MountStatus::mounted, ejected),
          shareOf("Public", MountStatus::mounted), shareOf("Backups", MountStatus::unmounted),
          shareOf("Photos", MountStatus::mounting), shareOf("Old", MountStatus::unmounting)});
    makeSection();

    struct Case {
        std::string sharename;
        std::vector<std::string> asked;
        std::vector<QUrl> opened;
    };
    // Reconnecting names the device and not the share, so three different shares lead to the same
    // request. A share in transition asks for nothing.
    for (const auto& c : std::vector<Case>{
             {"My Files", {}, {QUrl::fromLocalFile(QString::fromStdString(mounted))}},
             {"Gone", {"reconnect device-1"}, {}},
             {"Public", {"reconnect device-1"}, {}},
             {"Backups", {"reconnect device-1"}, {}},
             {"Photos", {}, {}},
             {"Old", {}, {}},
         }) {
        // One section serves all cases, so earlier records would otherwise be counted again.
        operations.asked.clear();
        opener.opened.clear();
        section->activate(c.sharename);
        runUntilIdle(loop);
        EXPECT_EQ(operations.asked, c.asked) << c.sharename;
        EXPECT_EQ(opener.opened, c.opened) << c.sharename;
    }
    // The path holds a space, which a URL may encode; the round trip shows that the folder opened
    // is still the one mounted.
    EXPECT_EQ(QUrl::fromLocalFile(QString::fromStdString(mounted)).toLocalFile().toStdString(), mounted);
}

TEST_F(ShareSectionRulesTest, TheHomeShareShowsItsProgressThenItsFailure)
{
    makeSection();
    EXPECT_EQ(section->homeShareTitle(), "Share your entire Home folder");

    operations.holdHomeShare = true;
    operations.homeShareFailure = std::make_exception_ptr(
        Tovrind::Error(403, "Home sharing is turned off on this Tovrin.", Tovrind::Error::Kind::server));
    section->shareHomeFolder();
    section->shareHomeFolder();  // the button is disabled meanwhile
    runUntilIdle(loop);
    EXPECT_TRUE(section->isSharingHome());
    EXPECT_EQ(section->homeShareTitle(), "Sharing\u2026");
    // One entry after two calls: the second was dropped, not queued.
    EXPECT_EQ(operations.asked, std::vector<std::string>{"share home device-1"});

    operations.release();
    runUntilIdle(loop);
    EXPECT_FALSE(section->isSharingHome());
    EXPECT_EQ(section->homeShareError(), "Home sharing is turned off on this Tovrin.");
    // A failure leaves the prompt in place, so the user can try again.
    EXPECT_EQ(section->area(), ShareSectionRules::Area::homePrompt);

    operations.homeShareFailure = nullptr;
    operations.holdHomeShare = false;
    section->shareHomeFolder();
    // Checked before the loop runs: the old error has to go as soon as the new attempt starts, not
    // when it ends.
    EXPECT_EQ(section->homeShareError(), std::nullopt);
    runUntilIdle(loop);
    EXPECT_FALSE(section->isSharingHome());
    EXPECT_EQ(section->homeShareError(), std::nullopt);
}

TEST_F(ShareSectionRulesTest, ThePromptForgetsItsStateOnceSharesAppear)
{
    makeSection();
    operations.holdHomeShare = true;
    operations.homeShareFailure = std::make_exception_ptr(std::runtime_error("late"));
    section->shareHomeFolder();
    // Brings the request to the gate, so that release() below has a wait to cancel.
    runUntilIdle(loop);

    // Shares arrive while the request is still held, and the progress has to end with this update,
    // without waiting for the answer.
    list(true, true, {shareOf("Home", MountStatus::mounting)});
    EXPECT_FALSE(section->isSharingHome());
    operations.release();
    runUntilIdle(loop);
    // Empties the list so that the prompt returns, the place where a failure kept from the old
    // request would show.
    list(true, true, {});
    EXPECT_EQ(section->homeShareError(), std::nullopt) << "the answer came after the prompt had left";
    EXPECT_FALSE(section->isSharingHome());
}

}
}
