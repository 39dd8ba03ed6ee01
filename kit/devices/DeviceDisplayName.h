#pragma once

#include <optional>
#include <string>

namespace tovrin {

// How a device is titled wherever it is shown: the user name, "’s " and the model (or the name)
// when a user name is known; else the model, else the name.
std::string deviceDisplayName(const std::string& name, const std::optional<std::string>& model,
                              const std::optional<std::string>& userName);

}
