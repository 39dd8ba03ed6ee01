#include "app/interface/shell/InstanceFolder.h"

#include "app/interface/shell/InterfaceLogger.h"
#include "platform/files/Files.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::interface {

namespace fs = std::filesystem;

namespace {

// Whether `group` is this user's own private group, as systems that give each user a group of
// their own (and umask 002) make it: the user's primary group, named as the user, with nobody
// else in it. Whoever may write there as that group is this user.
bool isOwnPrivateGroup(gid_t group)
{
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwuid_r(::getuid(), &user, buffer.data(), buffer.size() / 2, &foundUser) != 0 || !foundUser ||
        user.pw_gid != group)
        return false;
    ::group entry{};
    ::group* foundGroup = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data() + buffer.size() / 2, buffer.size() / 2, &foundGroup) != 0 ||
        !foundGroup || std::string_view(entry.gr_name) != user.pw_name)
        return false;
    for (char** member = entry.gr_mem; *member; ++member)
        if (std::string_view(*member) != user.pw_name)
            return false;
    return true;
}

// Whether only this user may write where `status` describes: group and others may not, or the
// group that may is the user's own.
bool writableByNobodyElse(const struct stat& status)
{
    return (status.st_mode & S_IWOTH) == 0 && ((status.st_mode & S_IWGRP) == 0 || isOwnPrivateGroup(status.st_gid));
}

// Whether `path` is a folder (not a link to one) of this user's that nobody else may enter.
bool isPrivateFolder(const fs::path& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & S_IRWXO) == 0 && ((status.st_mode & S_IRWXG) == 0 || isOwnPrivateGroup(status.st_gid));
}

// Whether nobody but this user (or the system) may add, remove or rename what `path` holds.
bool isUnchangeableByOthers(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           (status.st_uid == ::getuid() || status.st_uid == 0) && writableByNobodyElse(status);
}

// The folders of `path` that are missing, made private, from the outermost in.
void makeMissingFolders(const fs::path& path)
{
    std::error_code error;
    if (path.empty() || path == path.parent_path() || fs::exists(path, error) || error)
        return;
    makeMissingFolders(path.parent_path());
    ::mkdir(path.c_str(), S_IRWXU);
}

fs::path homeFolder()
{
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/");
}

}

std::optional<fs::path> instanceFolder()
{
    for (const auto& folder : {platform::files::cachesDirectory() / "tovrin-instance",
                               homeFolder() / ".local" / "state" / "tovrin-instance"}) {
        makeMissingFolders(folder);
        if (isPrivateFolder(folder) && isUnchangeableByOthers(folder.parent_path()))
            return folder;
        interfaceLogger().error("%{public}s is not a private folder of this user in a folder only this user may "
                                "change; Tovrin does not look for itself there",
                                folder.string());
    }
    interfaceLogger().fault("There is no private folder of this user to tell whether Tovrin runs already, so it "
                            "does not start");
    return std::nullopt;
}

}
