#include "tests/support/TemporaryHome.h"

#include <cstdlib>
#include <stdexcept>

namespace tovrin::testing {

TemporaryHome::TemporaryHome()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tovrin-home-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary home");
    path_ = pattern;
    const std::pair<const char*, std::filesystem::path> variables[] = {
        {"HOME", path_},
        {"XDG_DATA_HOME", path_ / ".local/share"},
        {"XDG_CONFIG_HOME", path_ / ".config"},
    };
    for (const auto& [name, value] : variables) {
        const char* old = std::getenv(name);
        previous_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
}

TemporaryHome::~TemporaryHome()
{
    for (const auto& [name, value] : previous_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}
