#pragma once

#include <QList>
#include <QObject>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovrin::interface {

// One object per row key, kept across updates so that a view's delegates, and what the objects
// hold themselves, survive changes of the other rows.
template <typename Object>
class KeyedObjects {
public:
    using Removed = std::vector<std::unique_ptr<Object>>;

    // Makes the objects follow `rows`, each known by `key(row)`: `make(row)` for a new key,
    // `update(object, row)` for a kept one. Answers the objects that left, for the caller to drop
    // once the view let go of them; `reordered` tells whether list() changed.
    template <typename Row, typename Key, typename Make, typename Update>
    Removed assign(const std::vector<Row>& rows, Key key, Make make, Update update, bool& reordered)
    {
        // Looked up by key: a device may share thousands of folders.
        std::unordered_map<std::string, std::size_t> known;
        for (std::size_t index = 0; index < objects_.size(); ++index)
            known.emplace(objects_[index].first, index);
        std::vector<std::string> keys;
        std::vector<Entry> next;
        for (const auto& row : rows) {
            keys.push_back(key(row));
            const auto found = known.find(keys.back());
            auto* kept = found == known.end() ? nullptr : &objects_[found->second];
            if (kept && kept->second) {
                update(*kept->second, row);
                next.emplace_back(keys.back(), std::move(kept->second));
            } else {
                next.emplace_back(keys.back(), make(row));
            }
        }
        reordered = keys != this->keys();
        Removed removed;
        for (auto& [key, object] : objects_)
            if (object)
                removed.push_back(std::move(object));
        objects_ = std::move(next);
        return removed;
    }

    QList<QObject*> list() const
    {
        QList<QObject*> objects;
        for (const auto& [key, object] : objects_)
            objects.append(object.get());
        return objects;
    }

private:
    using Entry = std::pair<std::string, std::unique_ptr<Object>>;

    std::vector<std::string> keys() const
    {
        std::vector<std::string> keys;
        for (const auto& [key, object] : objects_)
            keys.push_back(key);
        return keys;
    }

    std::vector<Entry> objects_;
};

}
