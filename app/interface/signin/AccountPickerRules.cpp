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

std::optional<std::size_t> positionOf(const std::vector<Tovrind::Account>& accounts, const std::string& userId)
{
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.userId == userId; });
    if (found == accounts.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - accounts.begin());
}

}

AccountPickerRules::AccountPickerRules(const std::vector<Tovrind::Account>& accounts, std::string selectedUserId,
                                       std::function<void(const Tovrind::Account&)> onSelectionChange)
    : ordered_(displayOrder(accounts)), selectedUserId_(std::move(selectedUserId)),
      onSelectionChange_(std::move(onSelectionChange))
{
}

std::size_t AccountPickerRules::selectedIndex() const
{
    return positionOf(ordered_, selectedUserId_).value_or(0);
}

std::size_t AccountPickerRules::focusIndex() const
{
    if (hoveredUserId_)
        if (auto hovered = positionOf(ordered_, *hoveredUserId_))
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
