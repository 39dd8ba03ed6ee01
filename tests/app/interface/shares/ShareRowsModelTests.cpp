/*
 * Checks that the model turns one list of shares into the next by inserting, removing and moving
 * rows, so that a view can keep its rows instead of building them again. RowsSeen plays the view:
 * it copies the names once, then follows the model's signals alone, so a wrong or missing signal
 * leaves its copy out of step with the model. The tests show a first list, attach a RowsSeen, show
 * a second list and compare. A QAbstractItemModelTester watches the same signals and aborts on a
 * breach of Qt's model contract.
 */
#include "app/interface/shares/ShareRowsModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QVariantMap>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace tovrin::interface {
namespace {

// One string serves as name, path ending and sharename, so two shares differ in identity exactly
// when their strings differ.
Share shareOf(const std::string& sharename, MountStatus status = MountStatus::unmounted)
{
    return {.name = sharename, .path = "/srv/" + sharename, .sharename = sharename, .mountPath = std::nullopt,
            .status = status};
}

ShareList sharesNamed(const std::vector<std::string>& names)
{
    std::vector<Share> shares;
    for (const auto& name : names)
        shares.push_back(shareOf(name));
    return shares;
}

// The rows as a view keeps them, told only by the model's signals: each row made for a share
// holds that share's name, and a row made anew holds none until it is read.
class RowsSeen {
public:
    // Reads the rows at the end, so it starts level with whatever the model already shows; signals
    // sent before this are not counted. The model must outlive this object, which keeps a
    // reference to it.
    explicit RowsSeen(ShareRowsModel& model) : model_(model)
    {
        QObject::connect(&model, &QAbstractItemModel::modelReset, &receiver_, [this] {
            ++resets;
            readAll();
        });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &receiver_,
                         [this](const QModelIndex&, int first, int last) {
                             // Qt gives the last row as part of the range, hence the + 1: first 2
                             // and last 3 insert two empty places. They stay empty because the
                             // signal does not say which shares they hold.
                             rows.insert(rows.begin() + first, std::size_t(last - first + 1), std::nullopt);
                             ++told;
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &receiver_,
                         [this](const QModelIndex&, int first, int last) {
                             rows.erase(rows.begin() + first, rows.begin() + last + 1);
                             ++told;
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &receiver_,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                             // Qt gives the target as a row number from before the move, with the
                             // moved rows still counted. Moving row 0 of A B C D E to 5 rotates
                             // the whole range by one and gives B C D E A; moving row 4 to 0 gives
                             // E A B C D.
                             const auto begin = rows.begin();
                             if (to < first)
                                 std::rotate(begin + to, begin + first, begin + last + 1);
                             else
                                 std::rotate(begin + first, begin + last + 1, begin + to);
                             ++told;
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &receiver_,
                         [this](const QModelIndex& first, const QModelIndex& last) {
                             // The names are not read again here, so a model that only announced
                             // changed data instead of moving rows would leave the old names in
                             // place and fail the comparison.
                             changed.push_back({first.row(), last.row()});
                         });
        readAll();
    }

    std::string nameAt(int row) const
    {
        // The role is looked up by its name, as a QML delegate would find it, so its number does
        // not matter here.
        return model_.data(model_.index(row), model_.roleNames().key("share")).toMap().value("sharename").toString()
            .toStdString();
    }
    void readAll()
    {
        rows.clear();
        for (int row = 0; row < model_.rowCount(); ++row)
            rows.push_back(nameAt(row));
    }

    // An empty entry is a row inserted since the last full read.
    std::vector<std::optional<std::string>> rows;
    // First and last row of each change, both included, in the order they were told.
    std::vector<std::pair<int, int>> changed;
    // Insertions, removals and moves, one per signal however many rows it covers. Resets and data
    // changes are left out.
    int told = 0;
    int resets = 0;

private:
    ShareRowsModel& model_;
    // Context object of the connections: they end when it is destroyed, so no lambda runs with a
    // dangling this.
    QObject receiver_;
};

// After `after` is shown in place of `before`: every row the view kept holds its own share where
// the new list has it, the rows made anew are the new shares, and the view read no row it kept.
void expectEachRowWithItsShare(const ShareList& before, const ShareList& after, int mostTold, const char* name)
{
    SCOPED_TRACE(name);
    ShareRowsModel model;
    // Every signal is checked against the counts and rows the model answers around it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.show(before);
    // Attached between the two lists, so that the rows of the first one count as kept and its own
    // insertion is not added to the total.
    RowsSeen seen(model);
    model.show(after);
    EXPECT_EQ(seen.resets, 0);
    // These two stop the function on a mismatch, since the loop below indexes both lists by the
    // rows of the new one.
    ASSERT_EQ(model.rowCount(), int(after.size()));
    ASSERT_EQ(seen.rows.size(), after.size());
    std::set<std::string> listed;
    for (const auto& share : before)
        listed.insert(share.sharename);
    for (std::size_t row = 0; row < after.size(); ++row) {
        const bool wasListed = listed.contains(after[row].sharename);
        // A share that was removed and inserted again would leave an empty entry here, so this
        // tells a real move from a rebuilt row.
        if (wasListed)
            EXPECT_EQ(seen.rows[row], after[row].sharename) << "row " << row;
        else
            EXPECT_EQ(seen.rows[row], std::nullopt) << "row " << row << " is " << *seen.rows[row];
        // Asks the model itself, since the view's copy can be right while the model answers with
        // another share.
        EXPECT_EQ(seen.nameAt(int(row)), after[row].sharename);
    }
    EXPECT_LE(seen.told, mostTold);
}

TEST(ShareRowsModelTest, EveryKindOfChangeKeepsEachRowWithItsShare)
{
    const auto abcde = sharesNamed({"A", "B", "C", "D", "E"});
    struct Case {
        const char* name;
        ShareList after;
        int mostTold;  // insertions, removals and moves told
    };
    // The numbers are upper limits, and adjacent rows count as one signal. Removing A, C and E
    // takes three removals because B and D lie between them; renaming C to X is one removal and
    // one insertion; replacing all five with V and W is also one of each.
    const Case cases[] = {
        {"insert at the start", sharesNamed({"N", "A", "B", "C", "D", "E"}), 1},
        {"insert in the middle", sharesNamed({"A", "B", "N", "M", "C", "D", "E"}), 1},
        {"insert at the end", sharesNamed({"A", "B", "C", "D", "E", "N"}), 1},
        {"remove the first", sharesNamed({"B", "C", "D", "E"}), 1},
        {"remove two in the middle", sharesNamed({"A", "D", "E"}), 1},
        {"remove the last", sharesNamed({"A", "B", "C", "D"}), 1},
        {"remove every other", sharesNamed({"B", "D"}), 3},
        {"move the first to the end", sharesNamed({"B", "C", "D", "E", "A"}), 1},
        {"move the last to the start", sharesNamed({"E", "A", "B", "C", "D"}), 1},
        {"move one down the middle", sharesNamed({"A", "C", "D", "B", "E"}), 2},
        {"rename one", sharesNamed({"A", "B", "X", "D", "E"}), 2},
        {"a run moved to the end", sharesNamed({"C", "D", "E", "A", "B"}), 1},
        {"reverse", sharesNamed({"E", "D", "C", "B", "A"}), 6},
        {"mixed", sharesNamed({"N", "D", "A", "X", "C"}), 6},
        {"every share anew", sharesNamed({"V", "W"}), 2},
        {"none left", {}, 1},
    };
    for (const auto& c : cases)
        expectEachRowWithItsShare(abcde, c.after, c.mostTold, c.name);
    // Filling an empty model has to be told as one insertion of five rows, not as a reset.
    expectEachRowWithItsShare({}, abcde, 1, "a first list");
}

TEST(ShareRowsModelTest, AnyReorderingKeepsEachRowWithItsShareInAtMostTwoMovesEach)
{
    // The fixed seed gives the generator the same sequence on each run, so a failing round can be
    // repeated.
    std::mt19937 random(59);
    std::vector<std::string> names;
    for (int index = 0; index < 500; ++index)
        names.push_back("Share " + std::to_string(index));
    for (int round = 0; round < 10; ++round) {
        auto before = names;
        std::ranges::shuffle(before, random);
        // Cutting after the shuffle drops names from random places. In round 9 the lists keep 410
        // and 437 of the 500 names, so removals, insertions and moves mix; round 0 cuts nothing
        // and is a pure reordering.
        before.resize(before.size() - std::size_t(round * 10));
        auto after = names;
        std::ranges::shuffle(after, random);
        after.resize(after.size() - std::size_t(round * 7));
        const auto seed = "round " + std::to_string(round);
        // Two signals for each row of the new list and one for each row of the old: at most 2 *
        // 437 + 410 = 1284 in round 9.
        expectEachRowWithItsShare(sharesNamed(before), sharesNamed(after), 2 * int(after.size()) + int(before.size()),
                                  seed.c_str());
    }
}

TEST(ShareRowsModelTest, ARowChangesWithItsShareAndTheFirstRowWithItsPlace)
{
    using enum MountStatus;
    const ShareList before{shareOf("Media"), shareOf("Photos"), shareOf("Docs"), shareOf("Backups")};
    struct Case {
        const char* name;
        ShareList after;
        std::vector<std::pair<int, int>> changed;
    };
    // Ranges are compared exactly, so neighbours have to be joined: rows 1 to 3 are one range,
    // rows 0 and 3 are two. A row also changes when it enters or leaves the first place, as only
    // the first lacks a divider. With New put in front, Media at row 1 gains one, while New itself
    // is inserted and not reported as changed.
    const Case cases[] = {
        {"an equal list", {shareOf("Media"), shareOf("Photos"), shareOf("Docs"), shareOf("Backups")}, {}},
        {"one share mounting", {shareOf("Media"), shareOf("Photos", mounting), shareOf("Docs"), shareOf("Backups")},
         {{1, 1}}},
        {"every share but the first marked",
         {shareOf("Media"), shareOf("Photos", mounting), shareOf("Docs", mounting), shareOf("Backups", mounting)},
         {{1, 3}}},
        {"the first and the last changed",
         {shareOf("Media", mounted), shareOf("Photos"), shareOf("Docs"), shareOf("Backups", unmounting)},
         {{0, 0}, {3, 3}}},
        {"the first two swapped: both change their dividers",
         {shareOf("Photos"), shareOf("Media"), shareOf("Docs"), shareOf("Backups")}, {{0, 1}}},
        {"a share before the first, and one moved and mounting",
         {shareOf("New"), shareOf("Media"), shareOf("Docs"), shareOf("Photos", mounting), shareOf("Backups")},
         {{1, 1}, {3, 3}}},
        {"one share's new state, as a run of mounts makes it", before.withStatus(2, mounted, "/gvfs/docs"), {{2, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShareRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.show(before);
        RowsSeen seen(model);
        model.show(c.after);
        EXPECT_EQ(seen.changed, c.changed);
        const auto share = model.roleNames().key("share");
        // Reads the rows that were not announced as well, so a change the model forgot to tell
        // cannot hide behind matching ranges.
        for (std::size_t row = 0; row < c.after.size(); ++row) {
            const auto shown = model.data(model.index(int(row)), share).toMap();
            EXPECT_EQ(shown.value("hasDivider").toBool(), row > 0);
            EXPECT_EQ(shown.value("showsProgress").toBool(),
                      c.after[row].status == mounting || c.after[row].status == unmounting);
        }
    }
}

// Rows are matched by sharename, which is no longer unique when A stands in the list twice, so the
// model falls back to a reset.
TEST(ShareRowsModelTest, AListThatNamesAShareTwiceReplacesTheRowsWhole)
{
    ShareRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.show(sharesNamed({"A", "B"}));
    RowsSeen seen(model);
    model.show(sharesNamed({"A", "B", "A"}));
    EXPECT_EQ(seen.resets, 1);
    EXPECT_EQ(model.rowCount(), 3);
    // This list has no duplicate, but the one being replaced has, and that is enough for a second
    // reset.
    model.show(sharesNamed({"B", "C"}));
    EXPECT_EQ(seen.resets, 2);
    EXPECT_EQ(seen.rows, (std::vector<std::optional<std::string>>{"B", "C"}));
}

}
}
