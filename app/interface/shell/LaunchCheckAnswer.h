#pragma once

#include <optional>
#include <string>

namespace tovrin::interface {

// The socket of the install helper's launch check, when the command line asks for it.
std::optional<std::string> launchCheckSocket(int argc, char** argv);

// Answers the launch check in place of the application: starts Qt without a display and the
// application as far as it goes without one (its state, its panel), then listens at `socket`,
// answers the first request to reopen and ends; at the check's limit it ends unasked. Answers the
// exit status: 0 once it answered.
int answerLaunchCheck(char* program, const std::string& socket);

}
