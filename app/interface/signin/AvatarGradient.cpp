/*
 * Gives an account without a picture its gradient: avatarGradientIndex() maps the user id to an
 * entry of the table, and avatarGradientEndpoints() turns an angle into start and end points. The
 * index rests on the id and the table's size alone, so reordering or resizing the table changes
 * the colours of existing accounts.
 */
#include "app/interface/signin/AvatarGradient.h"

#include <QString>

#include <cmath>
#include <numbers>

namespace tovrin::interface {

const std::array<AvatarGradient, avatarGradientCount>& avatarGradients()
{
    static const std::array<AvatarGradient, avatarGradientCount> gradients{{
        {{{0xfa709a, 0}, {0xfee140, 1}}, 90},
        {{{0xe14fad, 0}, {0xf9d423, 1}}, 0},
        {{{0xf83600, 0}, {0xf9d423, 1}}, 90},
        {{{0xff5858, 0}, {0xf09819, 1}}, -60},
        {{{0xff0844, 0}, {0xffb199, 1}}, 0},
        {{{0xf093fb, 0}, {0xf5576c, 1}}, 120},
        {{{0xff3cac, 0}, {0x562b7c, 0.52}, {0x2b86c5, 1}}, -225},
        {{{0x231557, 0}, {0x44107a, 0.29}, {0xff1361, 0.67}, {0xfff800, 1}}, -225},
        {{{0xfcc5e4, 0},
          {0xfda34b, 0.15},
          {0xff7882, 0.35},
          {0xc8699e, 0.52},
          {0x7046aa, 0.71},
          {0x0c1db8, 0.87},
          {0x020f75, 1}},
         0},
        {{{0x3b41c5, 0}, {0xa981bb, 0.49}, {0xffc8a9, 1}}, 0},
        {{{0xb721ff, 0}, {0x21d4fd, 1}}, -20},
        {{{0xac32e4, 0}, {0x7918f2, 0.48}, {0x4801ff, 1}}, -225},
        {{{0xf43b47, 0}, {0x453a94, 1}}, 0},
        {{{0x30cfd0, 0}, {0x330867, 1}}, 0},
        {{{0x007adf, 0}, {0x00ecbc, 1}}, 0},
        {{{0xd4ffec, 0}, {0x57f2cc, 0.48}, {0x4596fb, 1}}, -225},
        {{{0x2cd8d5, 0}, {0xc5c1ff, 0.56}, {0xffbac3, 1}}, -225},
        {{{0xd558c8, 0}, {0x24d292, 1}}, -20},
        {{{0x16a085, 0}, {0xf4d03f, 1}}, -60},
        {{{0x3f51b1, 0},
          {0x5a55ae, 0.13},
          {0x7b5fac, 0.25},
          {0x8f6aae, 0.38},
          {0xa86aa4, 0.5},
          {0xcc6b8e, 0.62},
          {0xf18271, 0.75},
          {0xf3a469, 0.87},
          {0xf7c978, 1}},
         0},
    }};
    return gradients;
}

std::size_t avatarGradientIndex(std::string_view userId)
{
    // Unsigned, so that overflow wraps; in a signed type it would be undefined. "ab" gives 97 * 31
    // + 98 = 3105, and 3105 % 20 picks entry 5.
    std::uint32_t hash = 0;
    for (const QChar unit : QString::fromUtf8(userId.data(), static_cast<qsizetype>(userId.size())))
        hash = hash * 31 + unit.unicode();
    // The magnitude of the most negative value does not fit in 32 bits.
    const auto magnitude = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(hash)));
    return static_cast<std::size_t>(magnitude % static_cast<std::int64_t>(avatarGradientCount));
}

GradientEndpoints avatarGradientEndpoints(double angleDegrees)
{
    const double radians = angleDegrees * std::numbers::pi / 180;
    const double s = std::sin(radians);
    const double c = std::cos(radians);
    // Stretches the line so that slanted gradients reach the corners. At 90 degrees k is 1 and the
    // line runs from (0, 0.5) to (1, 0.5); at 45 it is about 1.414, giving (0, 1) to (1, 0).
    const double k = std::abs(s) + std::abs(c);
    return {0.5 - k * s / 2, 0.5 + k * c / 2, 0.5 + k * s / 2, 0.5 - k * c / 2};
}

}
