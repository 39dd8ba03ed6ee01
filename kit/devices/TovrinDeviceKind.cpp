#include "kit/devices/TovrinDeviceKind.h"

#include "core/AsciiCase.h"

#include <array>
#include <string>
#include <utility>

namespace tovrin {

TovrinDeviceKind tovrinDeviceKind(std::optional<std::string_view> model)
{
    // The first name found decides, so a model naming two kinds gets the earlier one here.
    static constexpr std::array<std::pair<std::string_view, TovrinDeviceKind>, 3> names{{
        {"tovrin kelpa", TovrinDeviceKind::kelpa},
        {"tovrin torsk", TovrinDeviceKind::torsk},
        {"raspberry pi", TovrinDeviceKind::raspberryPi},
    }};
    const std::string lowered = asciiLowercased(model.value_or(""));
    for (const auto& [name, kind] : names) {
        if (lowered.contains(name))
            return kind;
    }
    return TovrinDeviceKind::generic;
}

}
