#pragma once

#include <filesystem>
#include <optional>

namespace tovrin::interface {

// Where a Tovrin without XDG_RUNTIME_DIR keeps its instance socket: a folder of this user's own
// that no other user can enter, in a folder that no other user can change, since one who could
// place a socket or a lock there could answer or stall our launches. `tovrin-instance` among the
// user's caches, else, when that place is refused (another user made it first in a shared
// XDG_CACHE_HOME, say), ~/.local/state/tovrin-instance; each made private (0700) when missing.
// A folder that only this user's own private group may change counts as this user's. Nothing
// when neither place will do.
std::optional<std::filesystem::path> instanceFolder();

}
