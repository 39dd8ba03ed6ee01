#include "platform/updates/StagingTree.h"

namespace tovrin::platform::updates {

namespace {

// As many links as the kernel follows in one path before it gives up.
constexpr int linkLimit = 40;

std::string joined(const std::vector<std::string>& names, std::size_t count)
{
    std::string path;
    for (std::size_t index = 0; index < count; ++index)
        path += (index ? "/" : "") + names[index];
    return path;
}

// The names of a path, without empty and "." ones.
std::vector<std::string> namesOf(std::string_view path)
{
    std::vector<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".")
            names.emplace_back(name);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return names;
}

}

const StagingTree::Node* StagingTree::find(const std::vector<std::string>& names) const
{
    const auto found = nodes_.find(joined(names, names.size()));
    return found == nodes_.end() ? nullptr : &found->second;
}

bool StagingTree::resolve(std::vector<std::string>& at, std::string_view target, int& linksLeft) const
{
    if (target.empty() || target.starts_with('/'))
        return false;
    for (std::string& name : namesOf(target)) {
        if (name == "..") {
            // Only a folder already made is left by "..": a name not made yet could still become
            // a link, and ".." would then climb from wherever that link leads.
            const Node* folder = at.empty() ? nullptr : find(at);
            if (!folder || folder->kind != Kind::folder)
                return false;
            at.pop_back();
            continue;
        }
        at.push_back(std::move(name));
        const Node* node = find(at);
        if (node && node->kind == Kind::link) {
            if (--linksLeft < 0)
                return false;
            at.pop_back();
            if (!resolve(at, node->target, linksLeft))
                return false;
        }
    }
    return true;
}

bool StagingTree::add(const std::filesystem::path& path, Kind kind, std::string_view target)
{
    const std::vector<std::string> names = namesOf(path.string());
    if (names.empty())
        return false;
    for (std::size_t count = 1; count <= names.size(); ++count) {
        const std::string key = joined(names, count);
        const auto existing = nodes_.find(key);
        const bool last = count == names.size();
        if (names[count - 1] == "..")
            return false;
        if (existing != nodes_.end()) {
            // A folder may be named again; anything else would replace what is there.
            if (existing->second.kind != Kind::folder || (last && kind != Kind::folder))
                return false;
            continue;
        }
        if (!last) {
            nodes_.emplace(key, Node{Kind::folder, {}});
            continue;
        }
        if (kind == Kind::link) {
            std::vector<std::string> at(names.begin(), names.end() - 1);
            int linksLeft = linkLimit;
            if (!resolve(at, target, linksLeft))
                return false;
        }
        nodes_.emplace(key, Node{kind, std::string(target)});
    }
    return true;
}

}
