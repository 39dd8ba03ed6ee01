#pragma once

#include <string>
#include <vector>

namespace tovrin::Tovrind {

// Which device to reach and the hosts to try, in order: empty hosts and repetitions that differ
// only in letter case are dropped, each host keeping its first spelling.
struct Target {
    Target(std::string deviceId, const std::vector<std::string>& hosts);

    std::string deviceId;
    std::vector<std::string> hosts;

    friend bool operator==(const Target&, const Target&) = default;
};

}
