#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform::defaults {

// A store of user defaults: the standard one or a named suite, kept as one JSON file under
// $XDG_CONFIG_HOME/tovrin/ and rewritten atomically on every change. Instances of one store share
// their values within the process. A getter answers nothing for an absent key or another type.
// A file that exists but cannot be read is never replaced: the store then starts empty and keeps
// its changes in memory for the run.
class UserDefaults {
public:
    static UserDefaults standard();
    // A named suite; throws std::invalid_argument for a name that is no plain file name.
    explicit UserDefaults(std::string_view suiteName);

    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::vector<std::uint8_t>> data(std::string_view key) const;

    // Each change is written to disk before it returns; a failed write is logged and the value
    // kept in memory.
    void setString(std::string_view key, std::string_view value);
    void setInteger(std::string_view key, std::int64_t value);
    void setBoolean(std::string_view key, bool value);
    void setData(std::string_view key, const std::vector<std::uint8_t>& value);
    void remove(std::string_view key);

    class Store;

private:
    explicit UserDefaults(std::shared_ptr<Store> store) : store_(std::move(store)) {}
    std::shared_ptr<Store> store_;
};

}
