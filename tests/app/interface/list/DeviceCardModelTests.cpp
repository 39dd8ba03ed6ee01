/*
 * Gives a DeviceCardModel one list of cards and then another through assign, and watches the
 * signals it sends on the way to the second. The rows at the end show whether the list is right;
 * the signals show whether the model got there without needless removals and insertions.
 */
#include "app/interface/list/DeviceCardModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

using Cards = std::vector<DeviceCardModel::Card>;

// Cards with these ids, each showing `shown`.
Cards cards(const std::vector<std::string>& ids, const QString& shown = QStringLiteral("same"))
{
    Cards made;
    for (const auto& id : ids)
        made.push_back({id, {{QStringLiteral("name"), shown}}});
    return made;
}

std::vector<std::string> shownIds(const DeviceCardModel& model)
{
    std::vector<std::string> ids;
    // The id is read back from the card's map under Qt::UserRole + 1. withIds puts an "id" entry
    // there for this; cards() fills in only "name".
    for (int row = 0; row < model.rowCount(); ++row)
        ids.push_back(model.data(model.index(row), Qt::UserRole + 1).toMap().value(QStringLiteral("id")).toString().toStdString());
    return ids;
}

// Each new list is shown as given, through changes that Qt's model checks accept, and a card that
// did not change keeps its row: it is neither removed nor inserted again.
TEST(DeviceCardModelTest, ANewListIsShownAsGivenAndAnUnchangedCardKeepsItsRow)
{
    struct Case {
        const char* change;
        std::vector<std::string> before;
        std::vector<std::string> after;
        int removed;
        int inserted;
    };
    const Case cases[] = {
        {"a card added between", {"a", "c"}, {"a", "b", "c"}, 0, 1},
        {"a card taken away", {"a", "b", "c"}, {"a", "c"}, 1, 0},
        {"a card moved to the front", {"a", "b", "c"}, {"c", "a", "b"}, 0, 0},
        {"every card replaced", {"a", "b"}, {"x", "y", "z"}, 2, 3},
        {"the same list again", {"a", "b"}, {"a", "b"}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        DeviceCardModel model;
        // Made before the first assign so that it checks that one too. In Fatal mode a broken
        // model rule ends the test program instead of being logged.
        QAbstractItemModelTester checks(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        auto withIds = [](const std::vector<std::string>& ids) {
            Cards made;
            for (const auto& id : ids)
                made.push_back({id, {{QStringLiteral("id"), QString::fromStdString(id)}}});
            return made;
        };
        model.assign(withIds(c.before));
        // The spies start after the first assign, so the rows of the old list are not counted.
        // They count signals, not rows: two cards replaced by three must come as two removals and
        // three insertions, one row at a time.
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        model.assign(withIds(c.after));
        EXPECT_EQ(shownIds(model), c.after);
        EXPECT_EQ(removed.count(), c.removed);
        EXPECT_EQ(inserted.count(), c.inserted);
    }
}

// A card whose text changed is told as a change of its row.
TEST(DeviceCardModelTest, ACardThatChangedIsToldAsAChangeOfItsRow)
{
    DeviceCardModel model;
    QAbstractItemModelTester checks(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.assign(cards({"a", "b"}));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // "a" is equal in both lists and only "b" has another text, so one signal is due. Its first
    // argument is the top left index, at row 1.
    model.assign({cards({"a"}).front(), cards({"b"}, QStringLiteral("other")).front()});
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().front().value<QModelIndex>().row(), 1);
}

}
}
