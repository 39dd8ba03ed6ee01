#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovrin::platform::updates {

// What an archive's entries make of the staging folder, worked out before anything is written:
// every path is made once (a folder may be named again), nothing is made under a file or a
// link, and a link is accepted only when its target, followed through the links made before it,
// stays inside. Whatever later entries add cannot change where an accepted link leads.
class StagingTree {
public:
    enum class Kind { folder, file, link };

    // Adds the entry at `path`, relative to the staging folder; false when it is refused.
    // `target` is a link's target as the archive writes it.
    bool add(const std::filesystem::path& path, Kind kind, std::string_view target = {});

private:
    struct Node {
        Kind kind;
        std::string target;
    };

    // Walks `target` from the folder `at` (its names from the top), following known links;
    // false when it leaves the staging folder or passes through a place a later entry could
    // still make.
    bool resolve(std::vector<std::string>& at, std::string_view target, int& linksLeft) const;
    const Node* find(const std::vector<std::string>& names) const;

    std::unordered_map<std::string, Node> nodes_;
};

}
