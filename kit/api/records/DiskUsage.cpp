/*
 * Reads and writes the storage record and adds up its per-application and per-machine figures. The
 * sums are computed on each call from the lists and are not compared with totalUsed, which stays
 * as the device sent it.
 */
#include "kit/api/records/DiskUsage.h"

#include "core/Json.h"

namespace tovrin::Tovrind {

namespace {

// Serves both usage types, which need only a member named used. Entries of 1.5 and 2.5 give 4, and
// an empty list gives 0.
template <typename Usage>
double sumOfUsed(const std::vector<Usage>& usages)
{
    double sum = 0;
    for (const auto& usage : usages)
        sum += usage.used;
    return sum;
}

}

DiskUsage::AppUsage DiskUsage::AppUsage::fromJson(const json::Json& object)
{
    return AppUsage{json::required<std::string>(object, "id"), json::required<double>(object, "used")};
}

json::Json DiskUsage::AppUsage::toJson() const
{
    return json::Json{{"id", id}, {"used", used}};
}

DiskUsage::MachineUsage DiskUsage::MachineUsage::fromJson(const json::Json& object)
{
    return MachineUsage{json::required<std::string>(object, "id"), json::required<std::string>(object, "name"),
                        json::required<std::string>(object, "osId"), json::required<double>(object, "used")};
}

json::Json DiskUsage::MachineUsage::toJson() const
{
    return json::Json{{"id", id}, {"name", name}, {"osId", osId}, {"used", used}};
}

double DiskUsage::appsUsed() const
{
    return sumOfUsed(apps);
}

double DiskUsage::machinesUsed() const
{
    // An absent list and an empty one both give 0 here, though operator== tells them apart.
    return machines ? sumOfUsed(*machines) : 0;
}

DiskUsage DiskUsage::fromJson(const json::Json& object)
{
    return DiskUsage{json::required<double>(object, "size"),
                     json::required<double>(object, "totalUsed"),
                     json::required<double>(object, "system"),
                     json::required<double>(object, "files"),
                     json::required<std::vector<AppUsage>>(object, "apps"),
                     json::optional<std::vector<MachineUsage>>(object, "machines")};
}

json::Json DiskUsage::toJson() const
{
    // apps is written even when empty, because fromJson requires it; machines is optional on both
    // sides.
    json::Json object{{"size", size}, {"totalUsed", totalUsed}, {"system", system}, {"files", files}, {"apps", json::encode(apps)}};
    json::putOptional(object, "machines", machines);
    return object;
}

}
