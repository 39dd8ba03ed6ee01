#pragma once

#include "app/state/Share.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <vector>

namespace tovrin {

// The shares of one device, held once however many copies of the list the state, its snapshots
// and the views keep: a device may share thousands of folders. A list never changes once made,
// so copies on other threads read it freely; a change makes a new list.
class ShareList {
public:
    using value_type = Share;
    using const_iterator = std::vector<Share>::const_iterator;
    using iterator = const_iterator;

    ShareList() = default;
    ShareList(std::vector<Share> shares);
    ShareList(std::initializer_list<Share> shares) : ShareList(std::vector<Share>(shares)) {}

    const std::vector<Share>& items() const;
    const_iterator begin() const { return items().begin(); }
    const_iterator end() const { return items().end(); }
    std::size_t size() const { return items().size(); }
    bool empty() const { return items().empty(); }
    const Share& operator[](std::size_t index) const { return items()[index]; }

    // Copies of one list are equal without a look at their shares.
    friend bool operator==(const ShareList& left, const ShareList& right)
    {
        return left.shares_ == right.shares_ || left.items() == right.items();
    }

private:
    std::shared_ptr<const std::vector<Share>> shares_;  // none for an empty list
};

}
