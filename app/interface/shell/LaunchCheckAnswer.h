#pragma once

#include <optional>
#include <string>

namespace tovrin::interface {

// The socket of the install helper's launch check, when the command line asks for it.
std::optional<std::string> launchCheckSocket(int argc, char** argv);

// Answers the launch check in place of the application: starts Qt without a display, listens at
// `socket`, answers the first request to reopen and ends. Nothing of the application runs. Answers
// the exit status.
int answerLaunchCheck(char* program, const std::string& socket);

}
