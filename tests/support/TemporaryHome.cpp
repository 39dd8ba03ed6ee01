/*
 * Gives a test a unique empty folder as its HOME and XDG root, and deletes the folder when the
 * object goes.
 */
#include "tests/support/TemporaryHome.h"

#include <stdexcept>

namespace tovrin::testing {

TemporaryHome::TemporaryHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-home-XXXXXX").string();
    // mkdtemp writes the chosen name into the string itself, so path_ must be taken from it
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary home");
    path_ = pattern;
    const std::pair<const char*, std::filesystem::path> variables[] = {
        {"HOME", path_},
        {"XDG_DATA_HOME", path_ / ".local/share"},
        {"XDG_CONFIG_HOME", path_ / ".config"},
        {"XDG_CACHE_HOME", path_ / ".cache"},
    };
    for (const auto& [name, value] : variables)
        environment_.set(name, value.string());
}

TemporaryHome::~TemporaryHome()
{
    // Error codes keep the destructor from throwing; the owner's rights come first because a
    // folder without them cannot be emptied.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}
