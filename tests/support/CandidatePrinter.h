#pragma once

#include "kit/devices/Candidate.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tovrin {

// Lets test failures show candidates field by field.
inline void PrintTo(const Candidate& candidate, std::ostream* out)
{
    *out << "{host: " << candidate.host << ", addresses: " << ::testing::PrintToString(candidate.addresses)
         << ", name: " << candidate.name << ", id: " << ::testing::PrintToString(candidate.id)
         << ", model: " << ::testing::PrintToString(candidate.model)
         << ", onboarded: " << ::testing::PrintToString(candidate.onboarded) << "}";
}

}
