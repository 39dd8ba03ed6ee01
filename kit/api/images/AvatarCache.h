#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin::Tovrind {

// Account avatars already fetched, for the whole process: at most 64 images and 16 MiB, the
// least recently used leaving first. Entries are never refreshed; any thread may call.
class AvatarCache {
public:
    static constexpr std::size_t countLimit = 64;
    static constexpr std::size_t totalCostLimit = 16 * 1024 * 1024;

    // The one cache of the process, made on first use and never released.
    static AvatarCache& shared();

    // Avatars of one path on two devices are two entries; all hosts of a device share one.
    static std::string key(std::string_view deviceId, std::string_view path);

    std::optional<std::string> object(const std::string& key);
    // Stores the bytes at their size as cost, replacing an entry of the same key.
    void setObject(const std::string& key, std::string bytes);

private:
    struct Entry {
        std::string key;
        std::string bytes;
    };

    void evictBeyondLimits();

    std::mutex mutex_;
    std::list<Entry> recentFirst_;
    std::map<std::string, std::list<Entry>::iterator, std::less<>> entries_;
    std::size_t totalCost_ = 0;
};

}
