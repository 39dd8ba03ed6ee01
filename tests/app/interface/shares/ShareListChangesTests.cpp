#include "tests/app/interface/bridge/SharingDevice.h"
#include "tests/app/interface/shell/ShownPanel.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using testing::child;

constexpr int shares = 40;

std::vector<std::string> names(const StateSnapshot& snapshot)
{
    std::vector<std::string> listed;
    for (const auto& share : snapshot.devices.front().shares)
        listed.push_back(share.sharename);
    return listed;
}

// The device of sharingDevice(), its shares named and ordered as `listed` says.
StateSnapshot sharing(const std::vector<std::string>& listed)
{
    auto snapshot = testing::sharingDevice(0);
    std::vector<Share> made;
    for (const auto& name : listed)
        made.push_back({.name = name, .path = "/srv/" + name, .sharename = name, .mountPath = std::nullopt,
                        .status = MountStatus::unmounted});
    snapshot.devices.front().shares = std::move(made);
    return snapshot;
}

class ShareListChangesTest : public testing::ShownPanel {
protected:
    QQuickItem& page() { return *child(*panel->contentItem(), "pageScroll")->property("contentItem").value<QQuickItem*>(); }
    QQuickItem& list() { return *child(*panel->contentItem(), "shareRows"); }
    double contentY() { return page().property("contentY").toDouble(); }
    double rowHeight() { return child(list(), "shareRow")->height(); }
    // The top of the list's box in the page's content.
    double listTop() { return list().parentItem()->mapToItem(page().property("contentItem").value<QQuickItem*>(), {0, 0}).y(); }

    // Every row the viewport shows is made, in its place, with the share the list has there.
    void expectRowsInPlace(const std::vector<std::string>& listed)
    {
        const double height = rowHeight();
        const double top = contentY() - listTop();
        const int first = std::max(0, int(std::floor(top / height)));
        const int last = std::min(int(listed.size()) - 1, int(std::ceil((top + page().height()) / height)) - 1);
        std::vector<QQuickItem*> made;
        std::function<void(QQuickItem&)> collect = [&](QQuickItem& item) {
            if (item.objectName() == QLatin1String("shareRow") && item.isVisible())
                made.push_back(&item);
            for (auto* below : item.childItems())
                collect(*below);
        };
        collect(list());
        for (int row = first; row <= last; ++row) {
            const auto shown = std::ranges::find_if(made, [&](QQuickItem* item) {
                return std::abs(item->mapToItem(list().parentItem(), {0, 0}).y() - row * height) < 0.5;
            });
            ASSERT_NE(shown, made.end()) << "no row made at " << row;
            EXPECT_EQ((*shown)->property("share").toMap().value("sharename").toString().toStdString(), listed[std::size_t(row)])
                << "at row " << row;
        }
    }
};

// Scrolled to the end of a long list with a row focused, the list changes in each way a share
// list can: the focused row keeps the focus and its place on screen, or hands both to the row
// now in its place (the last, where the list got shorter) when its share goes; every row in view
// shows its share where the list has it, and the page moves only as far as the list's end makes it.
TEST_F(ShareListChangesTest, EveryChangeOfTheListKeepsTheRowsInViewAndTheFocusedRow)
{
    const auto reconnect = [](const std::string& share) { return "Reconnect " + share; };
    const auto start = names(testing::sharingDevice(shares));
    const auto edited = [&](const std::function<void(std::vector<std::string>&)>& edit) {
        auto listed = start;
        edit(listed);
        return listed;
    };
    const auto at = [](std::vector<std::string>& listed, int index) { return listed.begin() + index; };
    struct Case {
        const char* change;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"an insert at the start", edited([&](auto& l) { l.insert(l.begin(), "Archive"); })},
        {"an insert in the middle", edited([&](auto& l) { l.insert(at(l, 20), "Middle"); })},
        {"an insert at the end", edited([&](auto& l) { l.push_back("Zebra"); })},
        {"the focused row removed", edited([&](auto& l) { l.erase(at(l, 36)); })},
        {"the focused row and all after it removed", edited([&](auto& l) { l.erase(at(l, 36), l.end()); })},
        {"the last row removed", edited([&](auto& l) { l.pop_back(); })},
        {"the first rows removed", edited([&](auto& l) { l.erase(l.begin(), at(l, 3)); })},
        {"the focused row moved to the start", edited([&](auto& l) { std::rotate(l.begin(), at(l, 36), at(l, 37)); })},
        {"the last row moved to the start", edited([&](auto& l) { std::rotate(l.begin(), at(l, 39), l.end()); })},
        {"the first row moved to the end", edited([&](auto& l) { std::rotate(l.begin(), at(l, 1), l.end()); })},
        {"a row renamed", edited([&](auto& l) { l[38] = "Renamed"; })},
        {"the focused row renamed", edited([&](auto& l) { l[36] = "Renamed"; })},
        {"the whole list reversed", edited([&](auto& l) { std::ranges::reverse(l); })},
        {"every row replaced", edited([&](auto& l) {
             for (auto& share : l)
                 share = "New " + share;
         })},
        {"every row replaced by fewer", edited([&](auto& l) {
             l.resize(30);
             for (auto& share : l)
                 share = "Fresh " + share;
         })},
        {"mixed", edited([&](auto& l) {
             l[20] = "Renamed";
             std::rotate(at(l, 5), at(l, 6), l.end());
             l.erase(at(l, 10));
             l.insert(l.begin(), "Archive");
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        show(testing::sharingDevice(shares));
        page().setProperty("contentY", page().property("contentHeight").toDouble() - page().height());
        settle();
        // Backtab from the footer comes to the last row; three more, to the fourth from the end.
        auto* back = child(*panel->contentItem(), "backButton");
        ASSERT_TRUE(back);
        pressMouse(*back, true);
        for (int pressed = 0; pressed < 4; ++pressed)
            press(Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_EQ(focusedName().toStdString(), reconnect(start[36]));
        expectRowsInPlace(start);
        const double height = rowHeight();
        const double focusedTop = focused()->mapToScene({0, 0}).y();
        const double before = contentY();
        const double highest = page().property("contentHeight").toDouble() - page().height();

        relist(sharing(c.after));

        // The share that keeps the focus: the focused one, else the one in its place, else the last.
        auto heirRow = std::ranges::find(c.after, start[36]) - c.after.begin();
        if (heirRow == std::ssize(c.after))
            heirRow = std::min<std::ptrdiff_t>(36, std::ssize(c.after) - 1);
        const auto heir = c.after[std::size_t(heirRow)];
        const double grown = (double(c.after.size()) - shares) * height;
        const double expected = std::clamp(before + double(heirRow - 36) * height, 0.0, highest + grown);
        EXPECT_DOUBLE_EQ(contentY(), expected);
        ASSERT_EQ(focusedName().toStdString(), reconnect(heir));
        EXPECT_DOUBLE_EQ(focused()->mapToScene({0, 0}).y(), focusedTop - (expected - before - double(heirRow - 36) * height));
        expectRowsInPlace(c.after);
    }
}

}
}
