/*
 * Polls outside services against the steady clock and reads their files for checks and failure
 * messages.
 */
#include "tests/support/ServiceWaits.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace tovrin::testing {

bool waitForService(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the deadline, so it is tried at least once even with a zero
    // limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string fileContents(const std::filesystem::path& file)
{
    std::ifstream stream(file);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

std::string logTail(const std::filesystem::path& file)
{
    auto text = fileContents(file);
    // Counted in bytes: a text of 1000 keeps bytes 400 to 999, so the tail may begin in the middle
    // of a line.
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

}
