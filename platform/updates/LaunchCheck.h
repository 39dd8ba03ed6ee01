#pragma once

#include "platform/updates/StartedProgram.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tovrin::platform::updates {

// How the install helper sees that a version starts, before it becomes current: it runs
// `<executable> --launch-check` with descriptor 3 the writing end of an AnswerPipe, and the
// version goes through its start as far as it can without a display and without anything of the
// user's (its state made, its panel loaded, its launch finished); only then does it write
// launchCheckAnswer there and end. It ends by itself at the limit as well. The pipe has no name,
// so no other process, of this user or another, can answer in its place or stand in the way.
inline constexpr std::string_view launchCheckArgument = "--launch-check";
inline constexpr int answerDescriptor = 3;
inline constexpr char launchCheckAnswer = '\x06';

// While a version is checked no Tovrin runs: long enough for a loaded machine to start a version
// that starts at all, and no longer.
inline constexpr std::chrono::milliseconds launchCheckLimit = std::chrono::seconds(15);

// A pipe whose writing end a started program gets as its descriptor 3; write it with answer(). Both ends close with an
// exec; opened() is false when there was no pipe to be had.
class AnswerPipe {
public:
    AnswerPipe();
    ~AnswerPipe();
    AnswerPipe(const AnswerPipe&) = delete;
    AnswerPipe& operator=(const AnswerPipe&) = delete;

    bool opened() const { return reading_ >= 0; }
    int writing() const { return writing_; }
    // Once the program has its copy: its end then reads as closed when the program's is.
    void closeWriting();
    // The first byte that `program` wrote before it ended, or closed its end, or `limit` passed;
    // nothing when it wrote none.
    std::optional<char> firstAnswer(const StartedProgram& program, std::chrono::milliseconds limit) const;

private:
    int reading_ = -1;
    int writing_ = -1;
};

// Writes `answer` on the program's end of an AnswerPipe and closes it. The starter may be gone:
// then nobody reads it, which is no fault of the program.
void answer(int descriptor, char answer);

// Whether `executable` answers the check within `limit`. A program that ends first, or cannot be
// started, has not; one still running at the limit is killed. `whileRunning` is called once the
// check's process runs. The check's process has ended when this returns, and it ends with the
// process that started it.
bool passesLaunchCheck(const std::filesystem::path& executable, std::chrono::milliseconds limit = launchCheckLimit,
                       const std::function<void()>& whileRunning = {});

}
