// The bridge brings Asio's headers, which must come before Qt's "emit" keyword.
#include "tests/app/interface/AccessBridge.h"

#include "app/interface/ShareSectionViewModel.h"
#include "tests/app/interface/AccessViewFixture.h"
#include "tests/app/interface/RecordingUrlOpener.h"

#include <QCoreApplication>

namespace tovrin::interface {
namespace {

class ShareSectionViewTest : public testing::AccessViewFixture {
protected:
    // Fills the snapshot without telling anyone. A view model built earlier sees the change when
    // the test calls its update().
    void list(bool hasShareList, std::vector<Share> shares)
    {
        Device device;
        device.id = "device-1";
        device.shares = std::move(shares);
        bridge.current.devices = {device};
        // A reference into the snapshot, so the two flags below are written in place, while the
        // device list above is replaced whole.
        auto& answers = bridge.current.answers["device-1"];
        answers.isFileSharingEnabled = true;
        answers.hasShareList = hasShareList;
    }

    asio::io_context loop;  // never run: nothing here is clicked
    // Keeps a reference to the loop and must therefore come after it.
    testing::AccessBridge bridge{loop};
    testing::RecordingUrlOpener opener;
};

TEST_F(ShareSectionViewTest, EveryAreaOfTheSectionLoadsWithoutWarnings)
{
    // No share list has arrived yet, which is a different state from an empty list. It is set
    // before the view model exists, so the section first loads in it.
    list(false, {});
    ShareSectionViewModel shares(bridge, "device-1", opener);
    auto* section = load("SharedFoldersSection", {{"shares", QVariant::fromValue<QObject*>(&shares)}});
    ASSERT_TRUE(section) << warnings.join("\n").toStdString();
    QCoreApplication::processEvents();

    // The list has arrived and holds nothing, so the section must change areas while it is on
    // screen.
    list(true, {});
    shares.update(bridge.current);
    QCoreApplication::processEvents();
    // One share is mounted and has a mount path, the other is still mounting and has none, so the
    // rows are built both with and without the optional value.
    list(true, {{.name = "Media", .path = "/srv/media", .sharename = "Media", .mountPath = "/run/media",
                 .status = MountStatus::mounted},
                {.name = "Photos", .path = "/srv/photos", .sharename = "Photos", .mountPath = std::nullopt,
                 .status = MountStatus::mounting}});
    shares.update(bridge.current);
    QCoreApplication::processEvents();
    EXPECT_EQ(shares.rows().size(), 2);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

}
}
