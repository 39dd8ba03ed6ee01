#pragma once

#include <string>
#include <string_view>

namespace tovrin::platform::netfs {

// The form in which the file system lists server and share names: it folds their case
// ("My Files" is listed as "my files", "Été Ü" as "été ü", "Straße" as "strasse"). A listed
// volume serves a share exactly when their keys are equal.
std::string shareKey(std::string_view name);

}
