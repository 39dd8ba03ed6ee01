/*
 * Keeps the state of a strip of accounts: which are shown and in what order, which is selected or
 * hovered, and where strip and lens are drawn. The constructor and setQuery() lead to
 * showMatches(), which rebuilds ordered_ and the positions_ index together; the getters read from
 * these. Selection and hover are stored as user ids and turned into positions on demand, so a
 * selection survives a rebuild that moves it.
 */
#include "app/interface/signin/AccountPickerRules.h"

#include "app/interface/signin/AccountNames.h"
#include "core/IsolatedName.h"

#include <algorithm>
#include <functional>

namespace tovrin::interface {

namespace {

// Puts the owner, id "0", in the middle and deals the others out in turn, right first: 0, a, b, c,
// d becomes d, b, 0, a, c. Without an owner the order stays as it is. Only the first entry with id
// "0" is placed.
std::vector<Tovrind::Account> displayOrder(const std::vector<Tovrind::Account>& accounts)
{
    const auto owner = std::find_if(accounts.begin(), accounts.end(), [](const auto& a) { return a.userId == "0"; });
    if (owner == accounts.end())
        return accounts;
    std::vector<Tovrind::Account> left;
    std::vector<Tovrind::Account> right;
    std::size_t number = 0;
    for (const auto& account : accounts) {
        if (account.userId == "0")
            continue;
        (number++ % 2 == 0 ? right : left).push_back(account);
    }
    std::vector<Tovrind::Account> ordered(left.rbegin(), left.rend());
    ordered.push_back(*owner);
    ordered.insert(ordered.end(), right.begin(), right.end());
    return ordered;
}

// Names as the find compares them: case folded, so that "ADA" finds "Ada".
std::string foldedForFind(const std::string& text)
{
    // Names and query both pass through here, so they compare alike, and a query of only spaces
    // counts as empty.
    return QString::fromStdString(foldedName(text)).trimmed().toCaseFolded().toStdString();
}

// The first accounts of the device's list that `matches` keeps, as many as the strip shows; the
// first account of the selected id and, where the owner is `kept`, the first owner take the last
// places when they come later.
std::vector<Tovrind::Account> shownOf(const std::vector<Tovrind::Account>& accounts, const std::string& selectedUserId,
                                      const std::function<bool(std::size_t)>& matches, bool ownerKept)
{
    bool selectedFound = false;
    bool ownerFound = false;
    // Remembers what it has found, so it must see each account once per pass and in list order. An
    // account that is both selected and owner counts once.
    const auto kept = [&](const Tovrind::Account& account) {
        const bool selected = !selectedFound && account.userId == selectedUserId;
        const bool owner = ownerKept && !ownerFound && account.userId == "0";
        selectedFound = selectedFound || selected;
        ownerFound = ownerFound || owner;
        return selected || owner;
    };
    std::size_t keptLeft = static_cast<std::size_t>(std::ranges::count_if(accounts, kept));
    // The count above has set both flags; the second pass has to start afresh to recognise the
    // same accounts.
    selectedFound = ownerFound = false;
    std::vector<Tovrind::Account> shown;
    for (std::size_t index = 0; index < accounts.size(); ++index) {
        if (shown.size() == AccountPickerRules::maximumShown)
            break;
        if (kept(accounts[index])) {
            shown.push_back(accounts[index]);
            --keptLeft;
        } else if (shown.size() + keptLeft < AccountPickerRules::maximumShown && matches(index)) {
            shown.push_back(accounts[index]);
        }
    }
    return shown;
}

}

AccountPickerRules::AccountPickerRules(const std::vector<Tovrind::Account>& accounts, std::string selectedUserId,
                                       std::function<void(const Tovrind::Account&)> onSelectionChange)
    : listed_(accounts), selectedUserId_(std::move(selectedUserId)), onSelectionChange_(std::move(onSelectionChange))
{
    if (offersFind()) {
        foldedNames_.reserve(listed_.size());
        for (const auto& account : listed_)
            foldedNames_.push_back(foldedForFind(account.name));
    }
    // Must follow the loop above: for a list longer than maximumShown it looks names up in
    // foldedNames_ by list index.
    showMatches();
}

void AccountPickerRules::setQuery(std::string query)
{
    if (!offersFind() || query == query_)
        return;
    query_ = std::move(query);
    // The avatar under the pointer may move or vanish with the new matches.
    hoveredUserId_.reset();
    showMatches();
}

void AccountPickerRules::showMatches()
{
    if (listed_.size() <= maximumShown) {
        ordered_ = displayOrder(listed_);
    } else {
        const auto sought = foldedForFind(query_);
        // An empty query matches every name and reserves the owner a place. During a find the
        // owner has to match like the others, while the selected account stays even without a
        // match.
        ordered_ = displayOrder(shownOf(
            listed_, selectedUserId_,
            [&](std::size_t index) { return foldedNames_[index].find(sought) != std::string::npos; },
            sought.empty()));
    }
    positions_.clear();
    for (std::size_t position = 0; position < ordered_.size(); ++position)
        positions_.try_emplace(ordered_[position].userId, position);
    ++stripGeneration_;
}

std::optional<std::size_t> AccountPickerRules::positionOf(const std::string& userId) const
{
    const auto found = positions_.find(userId);
    if (found == positions_.end())
        return std::nullopt;
    return found->second;
}

std::string AccountPickerRules::cutNotice() const
{
    if (listed_.size() == ordered_.size())
        return {};
    return "Showing " + std::to_string(ordered_.size()) + " of " + std::to_string(listed_.size()) + " accounts";
}

std::size_t AccountPickerRules::selectedIndex() const
{
    // Falls back to the first place when the selected id is not on the strip.
    return positionOf(selectedUserId_).value_or(0);
}

std::size_t AccountPickerRules::focusIndex() const
{
    if (hoveredUserId_)
        if (auto hovered = positionOf(*hoveredUserId_))
            return *hovered;
    return selectedIndex();
}

const Tovrind::Account* AccountPickerRules::focusedAccount() const
{
    const auto index = focusIndex();
    // On an empty strip the index is 0 and there is no account. The pointer leads into ordered_,
    // so it does not outlast the next rebuild.
    return index < ordered_.size() ? &ordered_[index] : nullptr;
}

double AccountPickerRules::stripOffset(double width) const
{
    // Centres the selected avatar: with width 400, avatar 80, step 100 and index 2 the strip
    // starts at 160 - 200 = -40, which puts that avatar's left edge at 160.
    return (width - avatarSize) / 2 - static_cast<double>(selectedIndex()) * step;
}

double AccountPickerRules::lensCenterX(double width) const
{
    // The strip stays put on hover and the lens moves instead: hovering index 0 with 2 selected
    // puts it two steps left of the middle. The casts come before the subtraction because an
    // unsigned difference would wrap.
    return width / 2 + (static_cast<double>(focusIndex()) - static_cast<double>(selectedIndex())) * step;
}

std::string AccountPickerRules::caption() const
{
    const auto* account = focusedAccount();
    return account ? firstName(QString::fromStdString(foldedName(account->name))).toStdString() : std::string();
}

void AccountPickerRules::setHovered(bool hovering, const std::string& userId)
{
    if (hovering)
        hoveredUserId_ = userId;
    else if (hoveredUserId_ == userId)
        hoveredUserId_.reset();
}

void AccountPickerRules::avatarTapped(std::size_t position)
{
    // A tap on the selected avatar reports it again and leaves the hover alone. The size check
    // matters on an empty strip, where selectedIndex() is also 0.
    if (position == selectedIndex() && position < ordered_.size())
        onSelectionChange_(ordered_[position]);
    else
        select(static_cast<std::ptrdiff_t>(position));
}

void AccountPickerRules::select(std::ptrdiff_t index)
{
    if (ordered_.empty())
        return;
    // Out-of-range steps stop at the ends: of five accounts, -1 gives the first and 9 the last.
    // The account is reported even when it was already selected.
    const auto position = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(index, 0, std::ssize(ordered_) - 1));
    selectedUserId_ = ordered_[position].userId;
    hoveredUserId_.reset();
    onSelectionChange_(ordered_[position]);
}

std::string AccountPickerRules::accessibilityValue(std::size_t position) const
{
    // Compared by position and not by id, so just one avatar reads as selected even if an id
    // occurs twice.
    return position == selectedIndex() ? "Selected" : "";
}

std::string AccountPickerRules::accessibilityHint(std::size_t position) const
{
    return position == selectedIndex() ? "Selected account" : "Select this account";
}

}
