#include "kit/devices/TovrinDeviceKind.h"

#include <gtest/gtest.h>

#include <string>

namespace tovrin {
namespace {

TEST(TovrinDeviceKindTest, FirstNamedKindInTheModelDecides)
{
    struct Case {
        std::optional<std::string> model;
        TovrinDeviceKind kind;
    };
    const Case cases[] = {
        {"TOVRIN KELPA 2 Pro", TovrinDeviceKind::kelpa},
        {"My Tovrin Torsk", TovrinDeviceKind::torsk},
        {"Raspberry Pi 4 with tovrin torsk board", TovrinDeviceKind::torsk},
        {"Raspberry Pi 5", TovrinDeviceKind::raspberryPi},
        {"tovrinkelpa", TovrinDeviceKind::generic},
        {"", TovrinDeviceKind::generic},
        {std::nullopt, TovrinDeviceKind::generic},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tovrinDeviceKind(c.model), c.kind) << c.model.value_or("(none)");
}

}
}
