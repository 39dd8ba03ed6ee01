#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// smb://host/share with the share name percent-encoded where a path needs it ("My Files" →
// "/My%20Files"). The host is written without trailing dots, which the file system refuses,
// and keeps its letter case. Nothing when the host is empty or not a host as it stands.
std::optional<std::string> smbURL(std::string_view host, std::string_view sharename);

// The server and share that an SMB URL names: its host (without the brackets of an address) and
// its last path component, decoded.
struct SMBShare {
    std::string host;
    std::string sharename;
};

// Nothing for a URL of another scheme (compared in lower case), without a host, or whose last
// path component is empty.
std::optional<SMBShare> smbShareOf(std::string_view url);

}
