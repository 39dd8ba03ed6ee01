#include "app/interface/shares/ShareRowsModel.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

Share shareOf(const std::string& sharename, MountStatus status = MountStatus::unmounted)
{
    return {.name = sharename, .path = "/srv/" + sharename, .sharename = sharename, .mountPath = std::nullopt,
            .status = status};
}

// What a view is told of the model, in order.
std::vector<std::string> toldOf(ShareRowsModel& model, const ShareList& shares)
{
    std::vector<std::string> told;
    QObject receiver;
    QObject::connect(&model, &QAbstractItemModel::modelReset, &receiver, [&] { told.push_back("reset"); });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &receiver,
                     [&](const QModelIndex& first, const QModelIndex& last) {
                         told.push_back("rows " + std::to_string(first.row()) + "-" + std::to_string(last.row()));
                     });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &receiver, [&] { told.push_back("inserted"); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &receiver, [&] { told.push_back("removed"); });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &receiver, [&] { told.push_back("layout"); });
    model.show(shares);
    return told;
}

TEST(ShareRowsModelTest, TheSameSharesInTheSameOrderChangeOnlyTheRowsThatDifferAndAnyOtherListReplacesThemWhole)
{
    using enum MountStatus;
    const ShareList before{shareOf("Media"), shareOf("Photos"), shareOf("Docs"), shareOf("Backups")};
    struct Case {
        const char* name;
        ShareList after;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"an equal list", {shareOf("Media"), shareOf("Photos"), shareOf("Docs"), shareOf("Backups")}, {}},
        {"one share mounting", {shareOf("Media"), shareOf("Photos", mounting), shareOf("Docs"), shareOf("Backups")},
         {"rows 1-1"}},
        {"every share but the first marked",
         {shareOf("Media"), shareOf("Photos", mounting), shareOf("Docs", mounting), shareOf("Backups", mounting)},
         {"rows 1-3"}},
        {"the first and the last changed",
         {shareOf("Media", mounted), shareOf("Photos"), shareOf("Docs"), shareOf("Backups", unmounting)},
         {"rows 0-0", "rows 3-3"}},
        {"another order", {shareOf("Photos"), shareOf("Media"), shareOf("Docs"), shareOf("Backups")}, {"reset"}},
        {"one share more",
         {shareOf("Media"), shareOf("Photos"), shareOf("Docs"), shareOf("Backups"), shareOf("Music")},
         {"reset"}},
        {"another share in one's place", {shareOf("Media"), shareOf("Photos"), shareOf("Docs"), shareOf("Music")},
         {"reset"}},
        {"no share", {}, {"reset"}},
    };
    for (const auto& c : cases) {
        ShareRowsModel model;
        model.show(before);
        EXPECT_EQ(toldOf(model, c.after), c.told) << c.name;
        ASSERT_EQ(model.rowCount(), int(c.after.size())) << c.name;
        const auto share = model.roleNames().key("share");
        for (std::size_t row = 0; row < c.after.size(); ++row) {
            const auto shown = model.data(model.index(int(row)), share).toMap();
            EXPECT_EQ(shown.value("sharename").toString().toStdString(), c.after[row].sharename) << c.name;
            EXPECT_EQ(shown.value("showsProgress").toBool(),
                      c.after[row].status == mounting || c.after[row].status == unmounting)
                << c.name;
        }
    }
}

}
}
