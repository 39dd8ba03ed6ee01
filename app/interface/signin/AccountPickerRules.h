#pragma once

#include "kit/api/records/Account.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovrin::interface {

// The strip of account avatars of a device with two or more accounts: the owner in the middle,
// the others alternating right and left of it; the selected account is centred and the lens
// follows the pointer. Made anew whenever the list of account ids changes.
class AccountPickerRules {
public:
    static constexpr double avatarSize = 72;
    static constexpr double lensSize = 100;
    static constexpr double accountSpacing = 12;
    static constexpr double step = avatarSize + accountSpacing;
    // The strip shows five avatars and is walked one avatar per click or key from the middle: an
    // account past the fiftieth on either side is out of anyone's reach, and each avatar asks the
    // device for its picture. A longer list is cut to this many, the selected account and the
    // owner kept, and offers a find over all of its accounts.
    static constexpr std::size_t maximumShown = 100;

    AccountPickerRules(const std::vector<Tovrind::Account>& accounts, std::string selectedUserId,
                       std::function<void(const Tovrind::Account&)> onSelectionChange);

    // The owner ("0") in the middle, the others numbered from 0: even ones to its right in order,
    // odd ones to its left outward. Without an owner, the order given.
    const std::vector<Tovrind::Account>& orderedAccounts() const { return ordered_; }
    // Why some accounts are not in the strip, empty when all are.
    std::string cutNotice() const;
    // A list too long for the strip is searched by name: the strip then shows the accounts whose
    // name holds the text, whatever the case, and the selected one; all of them when it is blank.
    bool offersFind() const { return listed_.size() > maximumShown; }
    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    // Counts the strips shown, so that a view knows to make its avatars anew.
    std::uint64_t stripGeneration() const { return stripGeneration_; }
    // 0 when the selected id matches no account.
    std::size_t selectedIndex() const;
    // The hovered account's position when it is listed, else the selected one's.
    std::size_t focusIndex() const;
    const Tovrind::Account* focusedAccount() const;

    // Where the strip starts in a picker `width` wide, so that the selected avatar is centred.
    double stripOffset(double width) const;
    // The lens centre's x in a picker `width` wide.
    double lensCenterX(double width) const;
    // The first name of the focused account, empty when there is none.
    std::string caption() const;

    // Leaving clears the hover only when it is still this account's.
    void setHovered(bool hovering, const std::string& userId);
    void avatarTapped(std::size_t position);
    // Clamped to the list; centres the account, clears the hover and reports the account.
    void select(std::ptrdiff_t index);

    // What assistive technology reads for the avatar at `position`.
    std::string accessibilityValue(std::size_t position) const;
    std::string accessibilityHint(std::size_t position) const;

private:
    std::optional<std::size_t> positionOf(const std::string& userId) const;
    // The strip for the current query.
    void showMatches();

    std::vector<Tovrind::Account> listed_;
    std::vector<std::string> foldedNames_;  // of `listed_`, as the find compares them
    std::string query_;
    std::uint64_t stripGeneration_ = 0;
    std::vector<Tovrind::Account> ordered_;
    std::unordered_map<std::string, std::size_t> positions_;  // of each user id in `ordered_`
    std::string selectedUserId_;
    std::optional<std::string> hoveredUserId_;
    std::function<void(const Tovrind::Account&)> onSelectionChange_;
};

}
