#pragma once

#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnvironment.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovrin::testing {

// A gvfs daemon for one test on this process's private session bus, with a HOME of its own and
// the process's 0700 XDG_RUNTIME_DIR, set in this process too along with the unix volume monitor
// alone. GLib reads XDG_RUNTIME_DIR once per process, so every session of a process shares that
// folder (one after another), or a later one would look for its FUSE folder in an earlier one's.
// gvfsd starts gvfsd-fuse unless told not to. Everything is stopped by pid as the session goes;
// the previous variables come back.
class GvfsSession {
public:
    enum class Fuse { mounted, absent };

    // The program this machine lacks to run it; nothing when it has them all.
    static std::optional<std::string> missingRequirement(Fuse fuse);
    // Nothing when gvfs does not start; `whyNot` then says why.
    static std::unique_ptr<GvfsSession> start(Fuse fuse, std::string& whyNot);
    ~GvfsSession();

    // Where gvfsd-fuse shows the mounted shares.
    std::filesystem::path fuseFolder() const;
    // The command lines of the gvfs backends running now (one gvfsd-smb for each mount).
    std::vector<std::string> backendCommandLines() const;

private:
    GvfsSession() = default;
    bool startDaemon(Fuse fuse, std::string& whyNot);
    void stop();

    std::filesystem::path directory_;
    ScopedEnvironment environment_;
    std::optional<ChildProcess> daemon_;
};

}
