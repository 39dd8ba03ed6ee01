#pragma once

#include "platform/files/FileSystem.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tovrin {

// The sign-outs the user asked for (a Disconnect, a Forget, a sign-out at expiry) that are not
// finished yet, in a file beside the saved-device file. Each is written before its sign-out waits
// for the device, the file system or the keychain, so that whatever ends the process meanwhile,
// the next launch finds the device signed out or forgotten and finishes what was left.
class PendingSignOuts {
public:
    struct SignOut {
        bool forgotten = false;
        // The folders this process mounted from the device, to be let go.
        std::vector<std::string> mounts;
        friend bool operator==(const SignOut&, const SignOut&) = default;
    };

    // Reads the file beside `configFile`; one that is missing, unreadable or damaged reads as none.
    static PendingSignOuts load(const std::filesystem::path& configFile,
                                std::shared_ptr<const platform::files::FileSystem> files);

    // By device id.
    const std::map<std::string, SignOut>& all() const { return signOuts_; }
    bool contains(const std::string& deviceId) const { return signOuts_.contains(deviceId); }
    // Records the device's sign-out in place of an earlier one, keeping that one's folders and
    // its Forget. Answers whether the file holds it now; the record is kept in memory either way.
    bool record(const std::string& deviceId, SignOut signOut);
    // Drops the device's record once its sign-out is done. A failed write leaves the file for the
    // next launch, which finishes the sign-out again.
    void remove(const std::string& deviceId);

private:
    PendingSignOuts(std::filesystem::path file, std::shared_ptr<const platform::files::FileSystem> files);
    bool write() const;

    std::filesystem::path file_;
    std::shared_ptr<const platform::files::FileSystem> files_;
    std::map<std::string, SignOut> signOuts_;
};

}
