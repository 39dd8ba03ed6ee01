#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tovrin::interface {

// The disc an account without a picture is drawn on: one of twenty gradients, chosen by its user
// id so that an account keeps its colours on every device and at every launch.
struct AvatarGradient {
    struct Stop {
        std::uint32_t rgb;  // red in the high byte
        double location;
    };
    std::vector<Stop> stops;
    double angle;  // degrees; 0 runs from the bottom edge up, 90 from left to right
};

inline constexpr std::size_t avatarGradientCount = 20;

const std::array<AvatarGradient, avatarGradientCount>& avatarGradients();

// The table index of a user id (UTF-8): a 31-multiplier hash over its UTF-16 code units.
std::size_t avatarGradientIndex(std::string_view userId);

// Where a gradient of `angleDegrees` starts and ends, in unit coordinates of the filled shape with
// y growing downward, reaching its corners.
struct GradientEndpoints {
    double startX, startY, endX, endY;
};
GradientEndpoints avatarGradientEndpoints(double angleDegrees);

}
