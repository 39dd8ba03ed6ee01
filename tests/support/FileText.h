#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tovrin::testing {

// A file's whole text; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Writes `text` as the whole file, making its folders first.
inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

}
