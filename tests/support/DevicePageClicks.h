#pragma once

namespace tovrin::testing {

class TraySandbox;

// The links in the footer of the device page, which the open panel of the application on the
// sandbox's display shows.
enum class DevicePageLink { disconnect, forget };

// Clicks the link at its place from the panel's bottom right corner; nothing when no panel shows.
void clickDevicePageLink(const TraySandbox& sandbox, DevicePageLink link);

}
