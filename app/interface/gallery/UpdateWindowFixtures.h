#pragma once

#include <functional>
#include <vector>

namespace tovrin::updates {
class TovrinUpdateUserDriver;
}

namespace tovrin::interface::gallery {

// One picture of the "Software Update" window: the engine's calls that lead to the step, played
// on a new driver.
struct UpdateWindowFixture {
    const char* name;  // the PNG's file name, without ".png"
    std::function<void(updates::TovrinUpdateUserDriver& driver)> play;
};

std::vector<UpdateWindowFixture> updateWindowFixtures();

}
