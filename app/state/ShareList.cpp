/*
 * Builds share lists from chunks of 64 held by shared pointers, and compares them by pointer
 * before looking at the shares. The constructor splits the shares and indexes their names;
 * withStatus() replaces a single chunk and keeps the other chunks and the Names object. Two lists
 * with the same Names therefore come from one constructed list and their chunks line up, which
 * lets operator== look only into the spans that spansDifferingFrom() reports.
 */
#include "app/state/ShareList.h"

#include <algorithm>
#include <unordered_map>

namespace tovrin {

// Each name's first position, made once for a list and kept by its status changes.
struct ShareList::Names {
    std::unordered_map<std::string, std::size_t> firstAt;
    bool repeats = false;
};

ShareList::ShareList(std::vector<Share> shares)
{
    if (shares.empty())
        return;
    auto names = std::make_shared<Names>();
    names->firstAt.reserve(shares.size());
    auto body = std::make_shared<Body>();
    body->size = shares.size();
    // Rounds up: 130 shares need (130 + 63) / 64 = 3 chunks, holding 64, 64 and 2.
    body->chunks.reserve((shares.size() + chunkSize - 1) / chunkSize);
    for (std::size_t first = 0; first < shares.size(); first += chunkSize) {
        const auto end = std::min(shares.size(), first + chunkSize);
        Chunk chunk;
        chunk.reserve(end - first);
        for (auto index = first; index < end; ++index) {
            // try_emplace leaves an existing entry alone, so the first position wins. The name is
            // read here, before the share is moved into the chunk.
            if (!names->firstAt.try_emplace(shares[index].sharename, index).second)
                names->repeats = true;
            chunk.push_back(std::move(shares[index]));
        }
        body->chunks.push_back(std::make_shared<const Chunk>(std::move(chunk)));
    }
    body->names = std::move(names);
    body_ = std::move(body);
}

std::vector<Share> ShareList::items() const
{
    return {begin(), end()};
}

std::optional<std::size_t> ShareList::find(std::string_view sharename) const
{
    if (!body_)
        return std::nullopt;
    const auto found = body_->names->firstAt.find(std::string(sharename));
    if (found == body_->names->firstAt.end())
        return std::nullopt;
    return found->second;
}

bool ShareList::repeatsNames() const
{
    return body_ && body_->names->repeats;
}

ShareList ShareList::withStatus(std::size_t index, MountStatus status, std::optional<std::string> mountPath) const
{
    // The index must be below size(), which also rules out an empty list, as that has no body to
    // copy. Copying the body copies pointers, not shares.
    auto body = std::make_shared<Body>(*body_);
    auto& chunk = body->chunks[index / chunkSize];
    // Other lists may hold this chunk, so the change goes into a copy of it.
    auto changed = std::make_shared<Chunk>(*chunk);
    auto& share = (*changed)[index % chunkSize];
    share.status = status;
    share.mountPath = std::move(mountPath);
    chunk = std::move(changed);
    ShareList list;
    list.body_ = std::move(body);
    return list;
}

bool ShareList::sameNames(const ShareList& other) const
{
    if (size() != other.size())
        return false;
    if (empty() || body_->names == other.body_->names)
        return true;
    return std::ranges::equal(*this, other, {}, &Share::sharename, &Share::sharename);
}

std::vector<std::pair<std::size_t, std::size_t>> ShareList::spansDifferingFrom(const ShareList& other) const
{
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    if (empty() || body_ == other.body_)
        return spans;
    // The other list's chunks are indexed by this list's count, so both must have the same length.
    for (std::size_t chunk = 0; chunk < body_->chunks.size(); ++chunk) {
        if (body_->chunks[chunk] == other.body_->chunks[chunk])
            continue;
        const auto first = chunk * chunkSize;
        const auto end = std::min(size(), first + chunkSize);
        // Neighbouring chunks merge into one span: with 130 shares, changes in chunks 1 and 2 give
        // [64, 130).
        if (!spans.empty() && spans.back().second == first)
            spans.back().second = end;
        else
            spans.emplace_back(first, end);
    }
    return spans;
}

bool operator==(const ShareList& left, const ShareList& right)
{
    if (left.body_ == right.body_)
        return true;
    if (left.size() != right.size())
        return false;
    // Both bodies exist here, since two empty lists have already compared equal.
    if (left.body_->names != right.body_->names)
        return std::ranges::equal(left, right);
    for (const auto& [first, end] : left.spansDifferingFrom(right))
        for (auto index = first; index < end; ++index)
            if (!(left[index] == right[index]))
                return false;
    return true;
}

}
