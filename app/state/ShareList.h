#pragma once

#include "app/state/Share.h"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovrin {

// The shares of one device, held once however many copies of the list the state, its snapshots
// and the views keep: a device may share thousands of folders. A list never changes once made,
// so copies on other threads read it freely; a change makes a new list. A new status of one share
// shares everything else with the list it came from, so that a run of mounts costs the same for
// each share at any length of the list.
class ShareList {
public:
    using value_type = Share;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Share;
        using difference_type = std::ptrdiff_t;
        using pointer = const Share*;
        using reference = const Share&;

        const_iterator() = default;
        const_iterator(const ShareList* list, std::size_t index) : list_(list), index_(index) {}

        reference operator*() const { return (*list_)[index_]; }
        pointer operator->() const { return &(*list_)[index_]; }
        reference operator[](difference_type by) const { return (*list_)[std::size_t(difference_type(index_) + by)]; }
        const_iterator& operator++() { return ++index_, *this; }
        const_iterator operator++(int) { return {list_, index_++}; }
        const_iterator& operator--() { return --index_, *this; }
        const_iterator operator--(int) { return {list_, index_--}; }
        const_iterator& operator+=(difference_type by) { return index_ = std::size_t(difference_type(index_) + by), *this; }
        const_iterator& operator-=(difference_type by) { return *this += -by; }
        friend const_iterator operator+(const_iterator at, difference_type by) { return at += by; }
        friend const_iterator operator+(difference_type by, const_iterator at) { return at += by; }
        friend const_iterator operator-(const_iterator at, difference_type by) { return at -= by; }
        friend difference_type operator-(const const_iterator& left, const const_iterator& right)
        {
            return difference_type(left.index_) - difference_type(right.index_);
        }
        friend bool operator==(const const_iterator& left, const const_iterator& right) { return left.index_ == right.index_; }
        friend auto operator<=>(const const_iterator& left, const const_iterator& right) { return left.index_ <=> right.index_; }

    private:
        const ShareList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    using iterator = const_iterator;

    ShareList() = default;
    ShareList(std::vector<Share> shares);
    ShareList(std::initializer_list<Share> shares) : ShareList(std::vector<Share>(shares)) {}

    // A copy of the shares, to change and make a new list of.
    std::vector<Share> items() const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    std::size_t size() const { return body_ ? body_->size : 0; }
    bool empty() const { return size() == 0; }
    const Share& operator[](std::size_t index) const
    {
        return (*body_->chunks[index / chunkSize])[index % chunkSize];
    }

    // The position of the first share of that name, at the same cost at any length.
    std::optional<std::size_t> find(std::string_view sharename) const;
    // Whether some sharename comes twice.
    bool repeatsNames() const;
    // The list with share `index` in that state and at that mount point; every other share is
    // the same as this list's, and the names and their order too.
    ShareList withStatus(std::size_t index, MountStatus status, std::optional<std::string> mountPath) const;
    // Whether both lists name the same shares in the same order, known at once for lists that
    // came from one another by status changes.
    bool sameNames(const ShareList& other) const;
    // For two lists of the same names: the spans of positions [first, end) where their shares
    // may differ; a share outside them is the same in both.
    std::vector<std::pair<std::size_t, std::size_t>> spansDifferingFrom(const ShareList& other) const;

    // Copies of one list are equal without a look at their shares.
    friend bool operator==(const ShareList& left, const ShareList& right);

private:
    static constexpr std::size_t chunkSize = 64;
    using Chunk = std::vector<Share>;
    struct Names;
    struct Body {
        std::vector<std::shared_ptr<const Chunk>> chunks;
        std::size_t size = 0;
        std::shared_ptr<const Names> names;  // kept by every status change
    };

    std::shared_ptr<const Body> body_;  // none for an empty list
};

}
