/*
 * Keeps typed values in JSON files, one per store, in the user's configuration directory. A
 * UserDefaults holds just a shared Store, found through a process-wide registry keyed by path, so
 * instances that name the same file see each other's changes. The file is read once, when its
 * Store is made, and getters answer from memory. Setters change memory first and then rewrite the
 * whole file, both under the store's lock.
 */
#include "platform/defaults/UserDefaults.h"

#include "core/UUID.h"
#include "platform/files/FileSystem.h"
#include "platform/files/Files.h"
#include "platform/log/Logger.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>

namespace tovrin::platform::defaults {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const log::Logger logger("com.tovrin.mac", "UserDefaults");

// A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask: "/cfg" gives /cfg/tovrin, while
// "cfg" or an empty or unset value gives $HOME/.config/tovrin.
fs::path configurationDirectory()
{
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && *configHome == '/')
        return fs::path(configHome) / "tovrin";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".config" / "tovrin";
}

// Data values are kept as {"data": [bytes…]} so that they stay apart from texts and numbers.
constexpr const char* dataKey = "data";

}

class UserDefaults::Store {
public:
    explicit Store(fs::path path) : path_(std::move(path)) { load(); }

    // The reader runs under the lock on a reference into values_, so it must return a copy and
    // must not call this store again: the mutex is not recursive.
    template <typename Read>
    auto read(std::string_view key, Read reader) const -> decltype(reader(std::declval<const json&>()))
    {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        if (found == values_.end())
            return std::nullopt;
        return reader(*found);
    }

    // The lock stays held over the disk write, so files land in the order of the changes and the
    // last one holds them all.
    void write(std::string_view key, std::optional<json> value)
    {
        std::lock_guard lock(mutex_);
        if (value)
            values_[std::string(key)] = std::move(*value);
        else
            values_.erase(std::string(key));
        persist();
    }

private:
    void load()
    {
        std::optional<std::string> contents;
        try {
            contents = files::FileSystem::real()->contentsIfPresent(path_);
        } catch (const std::exception& error) {
            // Only a missing file starts empty; one that could not be read must survive the run.
            writable_ = false;
            logger.error("Defaults file couldn’t be read and won’t be overwritten: path=%{private}s error=%{public}s",
                         path_.string(), error.what());
            return;
        }
        if (!contents)
            return;
        // With exceptions off, a syntax error gives a discarded value, which is no object either;
        // broken text and valid JSON such as [1] therefore take the same path below.
        json parsed = json::parse(*contents, nullptr, false);
        if (parsed.is_object()) {
            values_ = std::move(parsed);
            return;
        }
        // The next change would replace the file: what it held is kept beside it.
        const auto aside = path_.parent_path() / (path_.stem().string() + ".corrupt-" + UUID().uuidString() + ".json");
        std::error_code error;
        // The new name is in the same directory, so no data is copied: standard.json becomes
        // standard.corrupt-<uuid>.json, and the fresh UUID keeps earlier damaged files from being
        // replaced.
        fs::rename(path_, aside, error);
        if (error) {
            writable_ = false;
            logger.error("Damaged defaults file kept unchanged: path=%{private}s error=%{public}s", path_.string(),
                         error.message());
        } else {
            logger.error("Damaged defaults file moved aside: path=%{private}s", aside.string());
        }
    }

    // Changes stay in memory for the run when the file on disk must not be replaced; load() said why.
    void persist()
    {
        if (!writable_)
            return;
        try {
            // The directory is made at the first save, so a run that only reads leaves none
            // behind. dump() throws on text that is not UTF-8; that happens before the file is
            // touched and is logged below like a disk error.
            fs::create_directories(path_.parent_path());
            files::replaceAtomically(path_, values_.dump(2) + "\n");
        } catch (const std::exception& error) {
            logger.error("Couldn’t save defaults: path=%{private}s error=%{public}s", path_.string(), error.what());
        }
    }

    fs::path path_;
    mutable std::mutex mutex_;
    json values_ = json::object();
    // False while the file on disk holds values this store never read: it could not be read, or
    // it was damaged and could not be moved aside.
    bool writable_ = true;
};

namespace {

// The registry holds weak pointers: a store lives as long as some UserDefaults uses it, and is
// read from disk again after that. The lock covers the load too, so two threads cannot each make a
// store for one file.
std::shared_ptr<UserDefaults::Store> storeNamed(const std::string& fileName)
{
    static std::mutex registryMutex;
    static std::map<fs::path, std::weak_ptr<UserDefaults::Store>> registry;
    fs::path path = configurationDirectory() / fileName;
    std::lock_guard lock(registryMutex);
    if (auto existing = registry[path].lock())
        return existing;
    auto store = std::make_shared<UserDefaults::Store>(path);
    registry[path] = store;
    return store;
}

}

UserDefaults UserDefaults::standard()
{
    return UserDefaults(storeNamed("standard.json"));
}

UserDefaults::UserDefaults(std::string_view suiteName)
{
    // A slash would lead out of the directory, a NUL would cut the path short in system calls, and
    // "standard" would share the file of standard().
    if (suiteName.empty() || suiteName == "." || suiteName == ".." || suiteName.find('/') != std::string_view::npos
        || suiteName.find('\0') != std::string_view::npos || suiteName == "standard")
        throw std::invalid_argument("invalid defaults suite name");
    store_ = storeNamed(std::string(suiteName) + ".json");
}

std::optional<std::string> UserDefaults::string(std::string_view key) const
{
    return store_->read(key, [](const json& value) -> std::optional<std::string> {
        if (!value.is_string())
            return std::nullopt;
        return value.get<std::string>();
    });
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const
{
    return store_->read(key, [](const json& value) -> std::optional<std::int64_t> {
        if (!value.is_number_integer())
            return std::nullopt;
        return value.get<std::int64_t>();
    });
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const
{
    return store_->read(key, [](const json& value) -> std::optional<bool> {
        if (!value.is_boolean())
            return std::nullopt;
        return value.get<bool>();
    });
}

std::optional<std::vector<std::uint8_t>> UserDefaults::data(std::string_view key) const
{
    return store_->read(key, [](const json& value) -> std::optional<std::vector<std::uint8_t>> {
        if (!value.is_object() || !value.contains(dataKey) || !value[dataKey].is_array())
            return std::nullopt;
        std::vector<std::uint8_t> bytes;
        for (const auto& byte : value[dataKey]) {
            // One element that is negative, fractional or above 255 voids the whole value, so no
            // shortened data is returned.
            if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
                return std::nullopt;
            bytes.push_back(byte.get<std::uint8_t>());
        }
        return bytes;
    });
}

void UserDefaults::setString(std::string_view key, std::string_view value)
{
    store_->write(key, json(value));
}

void UserDefaults::setInteger(std::string_view key, std::int64_t value)
{
    store_->write(key, json(value));
}

void UserDefaults::setBoolean(std::string_view key, bool value)
{
    store_->write(key, json(value));
}

void UserDefaults::setData(std::string_view key, const std::vector<std::uint8_t>& value)
{
    // The nested braces make an object, not an array: bytes 1 and 255 are stored as {"data": [1,
    // 255]}.
    store_->write(key, json{{dataKey, value}});
}

void UserDefaults::remove(std::string_view key)
{
    store_->write(key, std::nullopt);
}

}
