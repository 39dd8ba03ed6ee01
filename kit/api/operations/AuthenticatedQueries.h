#pragma once

#include "core/Asio.h"
#include "kit/api/records/AppSummary.h"
#include "kit/api/records/AppUpdate.h"
#include "kit/api/records/DiskUsage.h"
#include "kit/api/records/Share.h"
#include "kit/api/records/UserInfo.h"
#include "kit/api/sessions/Session.h"
#include "kit/devices/TovrindTarget.h"

#include <optional>
#include <string>
#include <vector>

// The device's queries that need a signed-in account, asked with GET of one host or of the
// device's working host (once more on another host after a connectivity failure). Each sends the
// coordinator's token for the session's login and renews it once after a 401. All throw
// Tovrind::Error or CancellationError.
namespace tovrin::Tovrind {

asio::awaitable<UserInfo> user(std::string host, Session session);                    // user.get
asio::awaitable<std::vector<std::string>> ipAddresses(std::string host, Session session);  // system.getIpAddresses
// system.getTailscaleBrowserHostname; nothing when the device has none.
asio::awaitable<std::optional<std::string>> tailscaleBrowserHostname(std::string host, Session session);
asio::awaitable<DiskUsage> diskUsage(std::string host, Session session);                  // system.diskUsage
asio::awaitable<std::vector<std::string>> favorites(std::string host, Session session);    // files.favorites
asio::awaitable<std::vector<Share>> shares(std::string host, Session session);             // files.shares
asio::awaitable<std::string> sharePassword(std::string host, Session session);             // files.sharePassword
asio::awaitable<std::vector<AppSummary>> apps(std::string host, Session session);          // apps.list
asio::awaitable<std::vector<AppUpdate>> appUpdates(std::string host, Session session);     // apps.updates


asio::awaitable<UserInfo> user(Target target, Session session);
asio::awaitable<std::vector<std::string>> ipAddresses(Target target, Session session);
asio::awaitable<std::optional<std::string>> tailscaleBrowserHostname(Target target, Session session);
asio::awaitable<DiskUsage> diskUsage(Target target, Session session);
asio::awaitable<std::vector<std::string>> favorites(Target target, Session session);
asio::awaitable<std::vector<Share>> shares(Target target, Session session);
asio::awaitable<std::string> sharePassword(Target target, Session session);
asio::awaitable<std::vector<AppSummary>> apps(Target target, Session session);
asio::awaitable<std::vector<AppUpdate>> appUpdates(Target target, Session session);

}
