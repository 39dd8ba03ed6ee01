#include "app/interface/shares/ShareRowsModel.h"

#include "app/interface/shares/ShareSectionRules.h"

#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovrin::interface {

namespace {

// Each share's row by its name; none where a name comes twice.
std::optional<std::unordered_map<std::string_view, std::size_t>> rowsByName(const ShareList& shares)
{
    std::unordered_map<std::string_view, std::size_t> rows;
    rows.reserve(shares.size());
    for (std::size_t row = 0; row < shares.size(); ++row)
        if (!rows.try_emplace(shares[row].sharename, row).second)
            return std::nullopt;
    return rows;
}

// Which of `values` form a longest increasing run, not necessarily contiguous: the rows that can
// stay while the others move around them.
std::vector<bool> longestIncreasing(const std::vector<std::size_t>& values)
{
    std::vector<std::size_t> tails;         // for each length, the position ending the best run so far
    std::vector<std::ptrdiff_t> previous(values.size(), -1);
    for (std::size_t position = 0; position < values.size(); ++position) {
        const auto length = std::ranges::lower_bound(tails, values[position], {},
                                                     [&](std::size_t tail) { return values[tail]; }) -
                            tails.begin();
        if (length > 0)
            previous[position] = static_cast<std::ptrdiff_t>(tails[std::size_t(length - 1)]);
        if (std::size_t(length) == tails.size())
            tails.push_back(position);
        else
            tails[std::size_t(length)] = position;
    }
    std::vector<bool> kept(values.size(), false);
    for (auto position = tails.empty() ? -1 : static_cast<std::ptrdiff_t>(tails.back()); position >= 0;
         position = previous[std::size_t(position)])
        kept[std::size_t(position)] = true;
    return kept;
}

// Counts of marked positions before a given one, with marks taken away as it goes.
class MarkedCounts {
public:
    explicit MarkedCounts(std::size_t size) : tree_(size + 1, 0)
    {
        for (std::size_t position = 0; position < size; ++position)
            add(position, 1);
    }
    void unmark(std::size_t position) { add(position, -1); }
    std::size_t before(std::size_t position) const
    {
        std::ptrdiff_t sum = 0;
        for (auto node = position; node > 0; node -= node & (~node + 1))
            sum += tree_[node];
        return std::size_t(sum);
    }

private:
    void add(std::size_t position, std::ptrdiff_t by)
    {
        for (auto node = position + 1; node < tree_.size(); node += node & (~node + 1))
            tree_[node] += by;
    }
    std::vector<std::ptrdiff_t> tree_;
};

}

void ShareRowsModel::show(const ShareList& shares)
{
    if (shares == shares_)
        return;
    const auto before = std::exchange(shares_, shares);
    // A share's new state leaves every row where it is, and is told at the cost of that row alone.
    if (shares_.sameNames(before)) {
        for (const auto& [first, end] : shares_.spansDifferingFrom(before))
            tellChangedRuns(first, end, [&](std::size_t row) { return !(before[row] == shares_[row]); });
        return;
    }
    if (!rearrangeFrom(before)) {
        beginResetModel();
        rowCount_ = int(shares_.size());
        endResetModel();
        return;
    }
    tellChangedRows(before);
}

bool ShareRowsModel::rearrangeFrom(const ShareList& before)
{
    const auto wanted = rowsByName(shares_);
    const auto had = rowsByName(before);
    if (!wanted || !had)
        return false;
    Q_EMIT aboutToRearrange();

    // The shares that went, each run of rows at once, from the end so that the rows before it
    // keep their numbers.
    for (std::size_t end = before.size(); end > 0;) {
        if (wanted->contains(before[end - 1].sharename)) {
            --end;
            continue;
        }
        auto first = end - 1;
        while (first > 0 && !wanted->contains(before[first - 1].sharename))
            --first;
        beginRemoveRows({}, int(first), int(end - 1));
        rowCount_ -= int(end - first);
        endRemoveRows();
        end = first;
    }

    // The shares that stay, in their old order, and where each goes. The longest run of them that
    // is already in the new order stays; every other moves once to the end, in the new order, and
    // once more from there to its place, while the new shares come in between; neighbours that
    // keep their order move together.
    std::vector<std::size_t> stayingTo;
    for (const auto& share : before)
        if (const auto to = wanted->find(share.sharename); to != wanted->end())
            stayingTo.push_back(to->second);
    const auto stays = longestIncreasing(stayingTo);
    std::vector<std::size_t> moving;  // positions among the staying shares, in the new order
    for (std::size_t position = 0; position < stayingTo.size(); ++position)
        if (!stays[position])
            moving.push_back(position);
    std::ranges::sort(moving, {}, [&](std::size_t position) { return stayingTo[position]; });
    // Shares that stand side by side and follow each other in the new order move together.
    MarkedCounts unmoved(stayingTo.size());
    for (std::size_t first = 0; first < moving.size();) {
        auto end = first + 1;
        while (end < moving.size() && moving[end] == moving[end - 1] + 1)
            ++end;
        const auto from = int(unmoved.before(moving[first]));
        const auto last = from + int(end - first) - 1;
        for (auto position = first; position < end; ++position)
            unmoved.unmark(moving[position]);
        if (last != rowCount_ - 1) {
            beginMoveRows({}, from, last, {}, rowCount_);
            endMoveRows();
        }
        first = end;
    }
    enum class Arrival : char { anew, staying, moving };
    std::vector<Arrival> arrivals(shares_.size(), Arrival::anew);
    for (std::size_t position = 0; position < stayingTo.size(); ++position)
        arrivals[stayingTo[position]] = stays[position] ? Arrival::staying : Arrival::moving;
    auto stayingAhead = std::size_t(std::ranges::count(stays, true));
    for (std::size_t row = 0; row < shares_.size();) {
        switch (arrivals[row]) {
        case Arrival::anew: {
            auto end = row + 1;
            while (end < shares_.size() && arrivals[end] == Arrival::anew)
                ++end;
            beginInsertRows({}, int(row), int(end - 1));
            rowCount_ += int(end - row);
            endInsertRows();
            row = end;
            continue;
        }
        case Arrival::staying:
            --stayingAhead;
            break;
        case Arrival::moving: {
            auto end = row + 1;
            while (end < shares_.size() && arrivals[end] == Arrival::moving)
                ++end;
            if (stayingAhead > 0) {
                beginMoveRows({}, int(row + stayingAhead), int(end - 1 + stayingAhead), {}, int(row));
                endMoveRows();
            }
            row = end;
            continue;
        }
        }
        ++row;
    }
    Q_EMIT rearranged();
    return true;
}

// A row changes with its share, and the first row, which has no divider, with its place.
void ShareRowsModel::tellChangedRows(const ShareList& before)
{
    const auto had = rowsByName(before);
    tellChangedRuns(0, shares_.size(), [&](std::size_t row) {
        const auto old = had->find(shares_[row].sharename);
        return old != had->end() && (!(before[old->second] == shares_[row]) || (old->second == 0) != (row == 0));
    });
}

// Each run of changed rows is told at once: marking thousands of shares changes them all.
void ShareRowsModel::tellChangedRuns(std::size_t from, std::size_t to, const std::function<bool(std::size_t)>& changed)
{
    for (auto first = from; first < to;) {
        if (!changed(first)) {
            ++first;
            continue;
        }
        auto end = first + 1;
        while (end < to && changed(end))
            ++end;
        Q_EMIT dataChanged(index(int(first)), index(int(end - 1)), {shareRole});
        first = end;
    }
}

int ShareRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rowCount_;
}

QVariant ShareRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != shareRole ||
        std::size_t(index.row()) >= shares_.size())
        return {};
    const auto row = shareRowAt(shares_, std::size_t(index.row()));
    return QVariantMap{
        {"sharename", QString::fromStdString(row.sharename)},
        {"shownName", QString::fromStdString(row.shownName)},
        {"trailingText", QString::fromStdString(row.trailingText)},
        {"showsProgress", row.showsProgress},
        {"clickable", row.clickable},
        {"hasDivider", row.hasDivider},
        {"accessibleName", QString::fromStdString(row.accessibleName)},
    };
}

QHash<int, QByteArray> ShareRowsModel::roleNames() const
{
    return {{shareRole, "share"}};
}

}
