#pragma once

#include "core/Asio.h"
#include "kit/api/records/UpdateRequiredDevice.h"

#include <array>
#include <string_view>
#include <vector>

namespace tovrin::Tovrind {

// The names under which devices announce themselves out of the box: the default name, the
// numbered names a second or third device takes on the same network, and each hardware model's
// own default.
inline constexpr std::array<std::string_view, 7> defaultHostNames = {
    "tovrin.local", "tovrin-2.local", "tovrin-3.local", "tovrin-4.local", "tovrin-5.local", "kelpa.local", "torsk.local",
};

// The default names at which a device too old to be identified answers (isUpdateRequired),
// sorted by host. They are probed all at once: the scan takes about one version probe's 2 s, and
// up to 3 s more to ask a name that answers for its identity. Never throws: a name that fails is
// left out, and a cancelled scan answers the empty list.
asio::awaitable<std::vector<UpdateRequiredDevice>> discoverFallbackHosts();

}
