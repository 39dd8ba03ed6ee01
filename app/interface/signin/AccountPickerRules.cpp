#include "app/interface/signin/AccountPickerRules.h"

#include "app/interface/signin/AccountNames.h"
#include "core/IsolatedName.h"

#include <algorithm>

namespace tovrin::interface {

namespace {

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

// The first accounts of the device's list, as many as the strip shows; the first account of the
// selected id and the first owner take the last places when they come later.
std::vector<Tovrind::Account> shownOf(const std::vector<Tovrind::Account>& accounts, const std::string& selectedUserId)
{
    if (accounts.size() <= AccountPickerRules::maximumShown)
        return accounts;
    bool selectedFound = false;
    bool ownerFound = false;
    const auto kept = [&](const Tovrind::Account& account) {
        const bool selected = !selectedFound && account.userId == selectedUserId;
        const bool owner = !ownerFound && account.userId == "0";
        selectedFound = selectedFound || selected;
        ownerFound = ownerFound || owner;
        return selected || owner;
    };
    std::size_t keptLeft = static_cast<std::size_t>(std::ranges::count_if(accounts, kept));
    selectedFound = ownerFound = false;
    std::vector<Tovrind::Account> shown;
    for (const auto& account : accounts) {
        if (shown.size() == AccountPickerRules::maximumShown)
            break;
        if (kept(account)) {
            shown.push_back(account);
            --keptLeft;
        } else if (shown.size() + keptLeft < AccountPickerRules::maximumShown) {
            shown.push_back(account);
        }
    }
    return shown;
}

}

AccountPickerRules::AccountPickerRules(const std::vector<Tovrind::Account>& accounts, std::string selectedUserId,
                                       std::function<void(const Tovrind::Account&)> onSelectionChange)
    : listed_(accounts.size()), ordered_(displayOrder(shownOf(accounts, selectedUserId))),
      selectedUserId_(std::move(selectedUserId)), onSelectionChange_(std::move(onSelectionChange))
{
    for (std::size_t position = 0; position < ordered_.size(); ++position)
        positions_.try_emplace(ordered_[position].userId, position);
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
    if (listed_ == ordered_.size())
        return {};
    return "Showing " + std::to_string(ordered_.size()) + " of " + std::to_string(listed_) + " accounts";
}

std::size_t AccountPickerRules::selectedIndex() const
{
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
    return index < ordered_.size() ? &ordered_[index] : nullptr;
}

double AccountPickerRules::stripOffset(double width) const
{
    return (width - avatarSize) / 2 - static_cast<double>(selectedIndex()) * step;
}

double AccountPickerRules::lensCenterX(double width) const
{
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
    if (position == selectedIndex() && position < ordered_.size())
        onSelectionChange_(ordered_[position]);
    else
        select(static_cast<std::ptrdiff_t>(position));
}

void AccountPickerRules::select(std::ptrdiff_t index)
{
    if (ordered_.empty())
        return;
    const auto position = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(index, 0, std::ssize(ordered_) - 1));
    selectedUserId_ = ordered_[position].userId;
    hoveredUserId_.reset();
    onSelectionChange_(ordered_[position]);
}

std::string AccountPickerRules::accessibilityValue(std::size_t position) const
{
    return position == selectedIndex() ? "Selected" : "";
}

std::string AccountPickerRules::accessibilityHint(std::size_t position) const
{
    return position == selectedIndex() ? "Selected account" : "Select this account";
}

}
