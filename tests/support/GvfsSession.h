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

// A gvfs daemon for one test on this process's private session bus, with a HOME and a 0700
// XDG_RUNTIME_DIR of its own, set in this process too (before the test makes its first GIO
// object: GLib reads them once) along with the unix volume monitor alone. gvfsd starts
// gvfsd-fuse unless told not to. Everything is stopped by pid as the session goes; the
// previous variables come back.
class GvfsSession {
public:
    enum class Fuse { mounted, absent };

    // The program this machine lacks to run it; nothing when it has them all.
    static std::optional<std::string> missingRequirement(Fuse fuse);
    // Nothing when gvfs does not start; `whyNot` then says why.
    static std::unique_ptr<GvfsSession> start(Fuse fuse, std::string& whyNot);
    ~GvfsSession();

    // Where gvfsd-fuse shows the mounted shares.
    std::filesystem::path fuseFolder() const { return directory_ / "run" / "gvfs"; }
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
