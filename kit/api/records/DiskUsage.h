#pragma once

#include "core/JsonForward.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::Tovrind {

// The device's storage use, from system.diskUsage. Numbers are passed through as sent.
struct DiskUsage {
    struct AppUsage {
        std::string id;
        double used = 0;

        static AppUsage fromJson(const json::Json& object);
        json::Json toJson() const;
        bool operator==(const AppUsage&) const = default;
    };

    struct MachineUsage {
        std::string id;
        std::string name;
        std::string osId;
        double used = 0;

        static MachineUsage fromJson(const json::Json& object);
        json::Json toJson() const;
        bool operator==(const MachineUsage&) const = default;
    };

    double size = 0;
    double totalUsed = 0;
    double system = 0;
    double files = 0;
    std::vector<AppUsage> apps;
    std::optional<std::vector<MachineUsage>> machines = std::nullopt;

    // The sums of `used`, in list order from 0; machinesUsed is 0 without machines.
    double appsUsed() const;
    double machinesUsed() const;

    static DiskUsage fromJson(const json::Json& object);
    json::Json toJson() const;
    bool operator==(const DiskUsage&) const = default;
};

}
