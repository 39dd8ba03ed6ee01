#pragma once

#include "platform/files/FileDescriptor.h"

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::platform::updates {

// What a started program is given besides its arguments: `handedOver` becomes its descriptor 3
// (its end of a pipe through which it tells the starter how its start went), and `environment`
// ("NAME=value") is added to this process's.
struct Handover {
    int handedOver = -1;
    std::vector<std::string> environment;
};

// A program the install helper starts: killed and reaped when dropped, unless it was let go.
class StartedProgram {
public:
    enum class Lifetime {
        // The kernel kills it when the starting process ends, however that ends: a check must
        // never outlive the helper that waits for it.
        endsWithStarter,
        // It goes on after the starting process: the relaunched application.
        outlivesStarter,
    };

    StartedProgram(const std::vector<std::string>& arguments, Lifetime lifetime, const Handover& handover = {});
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Readable once the program has ended.
    int endedDescriptor() const { return ended_ ? ended_->get() : -1; }
    // Whether it ended within `limit`.
    bool waitForEnd(std::chrono::milliseconds limit) const;
    // Leaves it running, no longer this object's.
    void letGo();

private:
    pid_t pid_ = 0;
    std::optional<files::FileDescriptor> ended_;
};

}
