#pragma once

#include <QUrl>

#include <optional>
#include <string>

namespace tovrin::interface {

// "http://" + host, the web page of a device that must be updated; none when that is no valid
// address, and then nothing opens.
std::optional<QUrl> updateRequiredPage(const std::string& host);

}
