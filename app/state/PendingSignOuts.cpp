/*
 * Keeps unfinished sign-outs in a map and mirrors them to a JSON file beside the configuration
 * file. load() fills the map, and from then on record(), or a remove() that drops something,
 * rewrites the whole file from it. Exceptions from reading or writing are logged and not passed
 * on, so the map can be ahead of the file until a later write succeeds.
 */
#include "app/state/PendingSignOuts.h"

#include "app/state/AppStateLogger.h"
#include "core/Json.h"

#include <algorithm>

namespace tovrin {

namespace {

constexpr std::string_view fileName = "pending-sign-outs.json";

std::map<std::string, PendingSignOuts::SignOut> decoded(const json::Json& value)
{
    std::map<std::string, PendingSignOuts::SignOut> signOuts;
    if (!value.is_object())
        return signOuts;
    for (const auto& [deviceId, entry] : value.items()) {
        // A damaged entry is skipped without losing the others, and a field of the wrong type
        // keeps its default: {"forgotten": 1} still loads as a sign-out, with forgotten false.
        if (!entry.is_object())
            continue;
        PendingSignOuts::SignOut signOut;
        if (const auto forgotten = entry.find("forgotten"); forgotten != entry.end() && forgotten->is_boolean())
            signOut.forgotten = forgotten->get<bool>();
        if (const auto mounts = entry.find("mounts"); mounts != entry.end() && mounts->is_array())
            for (const auto& path : *mounts)
                if (path.is_string())
                    signOut.mounts.push_back(path.get<std::string>());
        signOuts.emplace(deviceId, std::move(signOut));
    }
    return signOuts;
}

}

PendingSignOuts::PendingSignOuts(std::filesystem::path file, std::shared_ptr<const platform::files::FileSystem> files)
    : file_(std::move(file)), files_(std::move(files))
{
}

PendingSignOuts PendingSignOuts::load(const std::filesystem::path& configFile,
                                      std::shared_ptr<const platform::files::FileSystem> files)
{
    PendingSignOuts pending(configFile.parent_path() / fileName, std::move(files));
    try {
        if (const auto text = pending.files_->contentsIfPresent(pending.file_))
            if (const auto parsed = json::parse(*text))
                pending.signOuts_ = decoded(*parsed);
    } catch (const std::exception& failure) {
        appStateLogger().error("Pending sign-outs unreadable: description=%{private}s", std::string(failure.what()));
    }
    return pending;
}

bool PendingSignOuts::record(const std::string& deviceId, SignOut signOut)
{
    auto& stored = signOuts_[deviceId];
    stored.forgotten = stored.forgotten || signOut.forgotten;
    // Stored folders keep their order and new ones follow, without duplicates: /a, /b merged with
    // /b, /c gives /a, /b, /c.
    for (auto& path : signOut.mounts)
        if (std::ranges::find(stored.mounts, path) == stored.mounts.end())
            stored.mounts.push_back(std::move(path));
    return write();
}

void PendingSignOuts::remove(const std::string& deviceId)
{
    // An unknown id changes nothing, so the file is not rewritten for it.
    if (signOuts_.erase(deviceId) > 0)
        write();
}

bool PendingSignOuts::write() const
{
    // Made an object explicitly, so that an empty map is also written in the shape decoded()
    // accepts.
    json::Json shape = json::Json::object();
    for (const auto& [deviceId, signOut] : signOuts_)
        shape[deviceId] = {{"forgotten", signOut.forgotten}, {"mounts", signOut.mounts}};
    try {
        files_->createDirectories(file_.parent_path());
        files_->replaceAtomically(file_, json::text(shape) + "\n");
        return true;
    } catch (const std::exception& failure) {
        appStateLogger().error("Pending sign-outs not saved: description=%{private}s", std::string(failure.what()));
        return false;
    }
}

}
