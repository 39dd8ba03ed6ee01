/*
 * Keeps the clock's milliseconds as a fraction: 1500 becomes 1.5 seconds.
 */
#include "core/Date.h"

#include "core/Clock.h"

namespace tovrin {

Date Date::now()
{
    return fromSecondsSince1970(double(Clock::current().millisecondsSince1970()) / 1000.0);
}

}
