/*
 * Keeps a list of entries ordered by last use and a map from key to list position, so neither a
 * lookup nor an eviction walks the list. One mutex guards the list, the map and the running byte
 * total, which must change together.
 */
#include "kit/api/images/AvatarCache.h"

#include <memory>

namespace tovrin::Tovrind {

AvatarCache& AvatarCache::shared()
{
    // Never destroyed: a task may still store an avatar while static objects are destroyed.
    static AvatarCache& cache = *std::make_unique<AvatarCache>().release();
    return cache;
}

std::string AvatarCache::key(std::string_view deviceId, std::string_view path)
{
    std::string text(deviceId);
    // The separator keeps pairs apart that would otherwise join to the same text, such as "ab"
    // with "c" and "a" with "bc".
    text.push_back('\0');
    text.append(path);
    return text;
}

std::optional<std::string> AvatarCache::object(const std::string& key)
{
    std::lock_guard lock(mutex_);
    auto found = entries_.find(key);
    if (found == entries_.end())
        return std::nullopt;
    // Splicing relinks the node without copying it, so the iterator held in the map stays valid.
    recentFirst_.splice(recentFirst_.begin(), recentFirst_, found->second);
    return found->second->bytes;
}

void AvatarCache::setObject(const std::string& key, std::string bytes)
{
    std::lock_guard lock(mutex_);
    if (auto found = entries_.find(key); found != entries_.end()) {
        totalCost_ -= found->second->bytes.size();
        recentFirst_.erase(found->second);
        entries_.erase(found);
    }
    // Storing an oversized image would evict everything else and then itself. An older entry of
    // the same key is already gone by now.
    if (bytes.size() > totalCostLimit)
        return;
    totalCost_ += bytes.size();
    recentFirst_.push_front(Entry{key, std::move(bytes)});
    entries_.emplace(key, recentFirst_.begin());
    evictBeyondLimits();
}

// The caller must hold mutex_. Exceeding either limit implies at least one entry, so back() is
// valid.
void AvatarCache::evictBeyondLimits()
{
    while (entries_.size() > countLimit || totalCost_ > totalCostLimit) {
        const Entry& oldest = recentFirst_.back();
        totalCost_ -= oldest.bytes.size();
        // The map entry goes first, because oldest refers into the list node that pop_back()
        // destroys.
        entries_.erase(oldest.key);
        recentFirst_.pop_back();
    }
}

}
