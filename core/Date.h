#pragma once

#include <compare>

namespace tovrin {

// A point in wall-clock time, kept as seconds since 2001-01-01 00:00:00 UTC in a double, the
// form that records write to their JSON files; databases store seconds since 1970.
class Date {
public:
    constexpr Date() = default;

    static constexpr Date fromSecondsSinceReferenceDate(double seconds) { return Date(seconds); }
    static constexpr Date fromSecondsSince1970(double seconds) { return Date(seconds - referenceDateSince1970); }
    // The current time of the installed clock.
    static Date now();

    constexpr double secondsSinceReferenceDate() const { return seconds_; }
    constexpr double secondsSince1970() const { return seconds_ + referenceDateSince1970; }

    friend constexpr auto operator<=>(Date, Date) = default;

    // 2001-01-01 00:00:00 UTC in seconds since 1970.
    static constexpr double referenceDateSince1970 = 978307200.0;

private:
    constexpr explicit Date(double seconds) : seconds_(seconds) {}

    double seconds_ = 0;
};

}
