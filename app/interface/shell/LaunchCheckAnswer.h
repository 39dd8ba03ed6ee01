#pragma once

namespace tovrin::interface {

// Whether the command line asks for the install helper's launch check.
bool launchCheckRequested(int argc, char** argv);

// Answers the launch check in place of the application: starts Qt without a display and the
// application as far as it goes without one and without anything of the user's (an idle state,
// its panel), then answers on the helper's descriptor and ends; at the check's limit it ends
// unasked. Answers the exit status: 0 once it answered.
int answerLaunchCheck(char* program);

}
