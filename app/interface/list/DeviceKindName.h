#pragma once

#include <QString>

#include <optional>
#include <string>

namespace tovrin::interface {

// "kelpa", "torsk", "raspberryPi" or "generic": the kind of a model text as DeviceIcon.qml
// takes it.
QString deviceKindName(const std::optional<std::string>& model);

}
