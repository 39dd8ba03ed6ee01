/*
 * Loads the shared-folders section from its QML with a real view model and takes it through three
 * states: no share list yet, an empty list, and two shares. `list` rewrites what the access bridge
 * holds, and the view model learns of it when the test hands `access.current` to `update`, so a
 * change after the load needs `list`, `update` and `settle` in that order.
 */
#include "app/interface/shares/ShareSectionViewModel.h"
#include "tests/app/interface/access/AccessBridge.h"
#include "tests/app/interface/bridge/QmlViewTest.h"
#include "tests/app/interface/bridge/RecordingUrlOpener.h"


namespace tovrin::interface {
namespace {

class ShareSectionViewTest : public testing::QmlViewTest {
protected:
    void list(bool hasShareList, std::vector<Share> shares)
    {
        Device device;
        device.id = "device-1";
        device.shares = std::move(shares);
        access.current.devices = {device};
        auto& answers = access.current.answers["device-1"];
        // Sharing stays enabled throughout, so `hasShareList` and the shares alone tell the three
        // states apart.
        answers.isFileSharingEnabled = true;
        answers.hasShareList = hasShareList;
    }

    asio::io_context loop;  // never run: nothing here is clicked
    testing::AccessBridge access{loop};
    testing::RecordingUrlOpener opener;
};

TEST_F(ShareSectionViewTest, EveryAreaOfTheSectionLoadsWithoutWarnings)
{
    list(false, {});
    auto& shares = *new ShareSectionViewModel(access, "device-1", opener);
    auto* section = load(QUrl("qrc:/qt-project.org/imports/Tovrin/SharedFoldersSection.qml"), {{"shares", QVariant::fromValue<QObject*>(&shares)}});
    ASSERT_TRUE(section);
    shares.setParent(section);  // goes with the view it feeds

    list(true, {});
    shares.update(access.current);
    settle();
    list(true, {{.name = "Media", .path = "/srv/media", .sharename = "Media", .mountPath = "/run/media",
                 .status = MountStatus::mounted},
                {.name = "Photos", .path = "/srv/photos", .sharename = "Photos", .mountPath = std::nullopt,
                 .status = MountStatus::mounting}});
    shares.update(access.current);
    settle();
    EXPECT_EQ(shares.rows()->rowCount(), 2);

    // Set before the window shows, so the layout that places the rows works from this width.
    section->setWidth(372);
    window.show();  // layouts place their items when the window draws
    settle();
    const auto shown = itemsNamed(section, "shareRow");
    ASSERT_EQ(shown.size(), 2u);
    for (auto* row : shown)
        EXPECT_EQ(row->width(), 372) << "a row spans the section";
}

}
}
