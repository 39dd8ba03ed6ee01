#include "platform/netfs/ShareKey.h"

#include <glib.h>

#include <memory>

namespace tovrin::platform::netfs {

std::string shareKey(std::string_view name)
{
    // gvfs folds names that are UTF-8 by Unicode case folding and any other in ASCII only.
    const auto length = gssize(name.size());
    std::unique_ptr<gchar, decltype(&g_free)> folded(
        g_utf8_validate(name.data(), length, nullptr) ? g_utf8_casefold(name.data(), length)
                                                      : g_ascii_strdown(name.data(), length),
        g_free);
    return folded ? std::string(folded.get()) : std::string(name);
}

}
